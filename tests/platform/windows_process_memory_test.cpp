/*
 * Tests commandLineFromPEB, which follows a chain of pointers through another process's memory. It
 * goes from the environment block to the process parameters, then to the command line's byte
 * length and buffer, and reads each step through the reader it is given. Memory answers those
 * reads from a map of regions, and withCommandLine lays out a working chain in three regions. Each
 * table row breaks one step, or changes the length or the line, and checks either the result or
 * the error that names that step.
 */
#include "platform/windows_process_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/utf16.h"

namespace platform {
namespace {

// A process's memory: regions of bytes by their first address.
struct Memory {
  std::map<uint64_t, std::string> regions;

  base::Result<std::string> read(uint64_t address, size_t count) const {
    // The region holding address, if there is one, is the last region starting at or before it.
    // upper_bound finds the first region starting after address, and stepping back one gives that
    // region.
    auto it = regions.upper_bound(address);
    if (it != regions.begin()) {
      --it;
      const uint64_t offset = address - it->first;
      // Checking offset against the size first keeps the size minus offset from wrapping. A read
      // that runs past a region's end fails rather than going on into the next region: for a
      // 20-byte region at kLine, reading 4 bytes at kLine+18 fails because only 2 bytes remain.
      if (offset <= it->second.size() && count <= it->second.size() - offset) {
        return it->second.substr(static_cast<size_t>(offset), count);
      }
    }
    return base::Error(
        "Only part of a ReadProcessMemory or WriteProcessMemory request was completed.");
  }
  // Stores `v` little-endian in `bytes` bytes at `address`, inside a region.
  void put(uint64_t address, uint64_t v, int bytes) {
    auto it = --regions.upper_bound(address);
    for (int i = 0; i < bytes; ++i) {
      it->second[address - it->first + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
  }
};

constexpr uint64_t kPeb = 0x7ff000;
constexpr uint64_t kParameters = 0x20000;
constexpr uint64_t kLine = 0x30000;

// An environment block, its process parameters and `commandLine` as UTF-16,
// each a region of its own.
Memory withCommandLine(std::string_view commandLine) {
  Memory m;
  std::string line;
  // Each UTF-16 unit is stored low byte first, so a line of n units takes 2n bytes.
  for (char16_t u : utf16FromText(commandLine)) {
    line += static_cast<char>(u & 0xFF);
    line += static_cast<char>(u >> 8);
  }
  m.regions[kPeb] = std::string(kPebProcessParameters + 8, '\0');
  m.regions[kParameters] = std::string(kParametersCommandLineBuffer + 8, '\0');
  m.regions[kLine] = line;
  m.put(kPeb + kPebProcessParameters, kParameters, 8);
  // The stored length counts bytes, which is twice the number of units.
  m.put(kParameters + kParametersCommandLineLength, line.size(), 2);
  m.put(kParameters + kParametersCommandLineBuffer, kLine, 8);
  return m;
}

TEST(WindowsProcessMemory, CommandLineFromTheEnvironmentBlock) {
  const std::string cmd = "\"C:\\Program Files\\Google\\Chrome\\chrome.exe\" --flag=\xc3\xa9";
  const std::string partial =
      "Only part of a ReadProcessMemory or WriteProcessMemory request was completed.";
  struct Row {
    const char* name;
    std::function<void(Memory&, uint32_t& status, ProcessBasicInformation& info)> change;
    std::string want;  // the line, or the error
    bool ok;
  } rows[] = {
      {"read", [](Memory&, uint32_t&, ProcessBasicInformation&) {}, cmd, true},
      {"query status",
       [](Memory&, uint32_t& status, ProcessBasicInformation&) { status = 0xC0000022; },
       "ntqip status=0xc0000022", false},
      {"no environment block",
       [](Memory&, uint32_t&, ProcessBasicInformation& info) { info.PebBaseAddress = 0; },
       "nil peb", false},
      {"parameters pointer unreadable",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) { m.regions.erase(kPeb); },
       "read ProcessParameters: " + partial, false},
      {"null parameters pointer",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) {
         m.put(kPeb + kPebProcessParameters, 0, 8);
       },
       "read ProcessParameters: <nil>", false},
      {"length unreadable",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) {
         // Keeping only one byte past the length offset leaves half of the two-byte length, so
         // that read fails.
         m.regions[kParameters].resize(kParametersCommandLineLength + 1);
       },
       "read cmdline len: " + partial, false},
      {"length 0",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) {
         m.put(kParameters + kParametersCommandLineLength, 0, 2);
       },
       "", true},
      {"buffer pointer unreadable",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) {
         // Keeping four bytes past the pointer offset leaves half of the eight-byte pointer.
         m.regions[kParameters].resize(kParametersCommandLineBuffer + 4);
       },
       "read cmdline buf ptr: " + partial, false},
      {"null buffer pointer",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) {
         m.put(kParameters + kParametersCommandLineBuffer, 0, 8);
       },
       "read cmdline buf ptr: <nil>", false},
      {"buffer unreadable",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) { m.regions.erase(kLine); },
       "read cmdline buf: " + partial, false},
      {"ends at the first zero unit",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) { m.put(kLine + 10, 0, 2); },
       cmd.substr(0, 5), true},
      {"an odd length takes whole units",
       [](Memory& m, uint32_t&, ProcessBasicInformation&) {
         // A length of 5 covers two whole units and half of a third. Only the two whole units are
         // taken.
         m.put(kParameters + kParametersCommandLineLength, 5, 2);
       },
       cmd.substr(0, 2), true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from a fresh, working layout, so its own change is the only fault.
    Memory m = withCommandLine(cmd);
    uint32_t status = 0;
    ProcessBasicInformation info;
    info.PebBaseAddress = kPeb;
    r.change(m, status, info);
    base::Result<std::string> got = commandLineFromPEB(
        status, info, [&m](uint64_t address, size_t count) { return m.read(address, count); });
    ASSERT_EQ(got.ok(), r.ok) << (got.ok() ? *got : got.error().message());
    EXPECT_EQ(got.ok() ? *got : got.error().message(), r.want);
  }
}

TEST(WindowsProcessMemory, AReaderThatGivesTooFewBytesIsAFailedRead) {
  const Memory m = withCommandLine("chrome.exe");
  auto shortOfTheLine = [&m](uint64_t address, size_t count) -> base::Result<std::string> {
    base::Result<std::string> bytes = m.read(address, count);
    // Only the read of the line buffer loses its last byte. The pointer and length reads still
    // pass, so the failure is pinned to the buffer step.
    if (bytes && address == kLine) bytes->pop_back();
    return bytes;
  };
  ProcessBasicInformation info;
  info.PebBaseAddress = kPeb;
  base::Result<std::string> got = commandLineFromPEB(0, info, shortOfTheLine);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "read cmdline buf: short read");
}

}  // namespace
}  // namespace platform
