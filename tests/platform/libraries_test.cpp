/*
 * Tests SharedLibrary loading by path, symbol lookup in one loaded library and in everything the
 * process already has, and how moving and keep() leave an object empty.
 */
#include "platform/libraries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace platform {
namespace {

TEST(Libraries, LoadingAMissingFileSaysWhichFile) {
  auto lib = SharedLibrary::load("/nonexistent/libpelagrin-missing.so");
  ASSERT_FALSE(lib);
  EXPECT_NE(lib.error().message().find("/nonexistent/libpelagrin-missing.so"), std::string::npos)
      << lib.error().message();
}

// The path of the C library this process has mapped, from /proc/self/maps.
std::string mappedCLibrary() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // Takes the path from the first slash to the end of the first line naming libc.so.6; an empty
    // string means none was found.
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find("/libc.so.6", slash) != std::string::npos) {
      return line.substr(slash);
    }
  }
  return {};
}

TEST(Libraries, LoadsByPathAndFindsItsSymbols) {
  const std::string path = mappedCLibrary();
  ASSERT_FALSE(path.empty());
  auto lib = SharedLibrary::load(path);
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_NE(lib->symbol("strlen"), nullptr);
  EXPECT_EQ(lib->symbol("pelagrin_no_such_symbol"), nullptr);
  SharedLibrary moved = std::move(*lib);
  EXPECT_FALSE(*lib);
  EXPECT_NE(moved.symbol("strlen"), nullptr);
  // keep() returns a non-null handle and leaves the object empty, as the next check shows.
  EXPECT_NE(moved.keep(), nullptr);
  EXPECT_FALSE(moved);
}

TEST(Libraries, SymbolsOfWhatTheProcessHasLoaded) {
  // The C library is loaded in every process.
  EXPECT_NE(loadedSymbol("strlen"), nullptr);
  EXPECT_EQ(loadedSymbol("pelagrin_no_such_symbol"), nullptr);
  SharedLibrary none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.symbol("strlen"), nullptr);
}

}  // namespace
}  // namespace platform
