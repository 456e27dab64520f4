// Processes for tests: a table of fake processes by id, each with its image,
// package family, basic information and memory, and a switch for each
// failure the callers handle. Every call is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace platform::fake {

struct FakeProcess {
  std::string image;        // the full image name (UTF-8)
  bool imageFails = false;  // the image-name query fails
  // The package family; empty: the process has no package (15700).
  std::string packageFamily;
  // Replace the first or second result of the package query when set.
  std::optional<uint32_t> packageFirstResult;
  std::optional<uint32_t> packageFirstLength;  // the length the first call gives
  std::optional<uint32_t> packageSecondResult;
  uint32_t basicStatus = 0;  // the basic information query's status
  ProcessBasicInformation basic;
  // The memory: regions by their first address.
  std::map<uint64_t, std::string> memory;
  std::set<uint32_t> deniedAccess;  // open() with one of these rights fails
};

// Where withCommandLine lays out its regions.
inline constexpr uint64_t kFakePebAddress = 0x7ff000;
inline constexpr uint64_t kFakeParametersAddress = 0x20000;
inline constexpr uint64_t kFakeCommandLineAddress = 0x30000;

// A process whose memory holds a 64-bit environment block (0x28 bytes at
// kFakePebAddress), its process parameters (0x80 bytes) and the command
// line as UTF-16 (each a region of its own).
FakeProcess withCommandLine(std::string image, std::string_view commandLine);
// Stores `v` little-endian at `address` inside one of p's regions.
void putU64(FakeProcess& p, uint64_t address, uint64_t v);
void putU16(FakeProcess& p, uint64_t address, uint16_t v);

class FakeProcesses : public Processes {
 public:
  // Adds or replaces a process; an id without one fails to open.
  void add(uint32_t pid, FakeProcess p);
  void remove(uint32_t pid);

  base::Result<std::unique_ptr<ProcessHandle>> open(uint32_t pid, uint32_t access) override;

  // "open PID 0xACCESS", "image PID CAPACITY", "package PID LENGTH",
  // "basic PID", "read PID 0xADDRESS COUNT", "close PID".
  std::vector<std::string> calls() const;
  void clearCalls();

 private:
  class Handle;
  void record(std::string call);

  mutable std::mutex mu_;
  std::map<uint32_t, FakeProcess> table_;
  std::vector<std::string> calls_;
};

}  // namespace platform::fake
