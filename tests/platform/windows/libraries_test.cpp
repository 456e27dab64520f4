/*
 * Tests SharedLibrary on a system library: loading by full path, found and missing symbols, the
 * same export found through loadedSymbol, moving ownership, and keep, which leaves the module
 * loaded. It also checks load errors for a missing file and for a file that is not an image.
 */
#include "platform/libraries.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

std::string systemFolder() {
  wchar_t buf[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  // n is the number of characters written, without the NUL.
  return wintest::utf8(std::filesystem::path(std::wstring(buf, n)));
}

TEST(WindowsLibraries, LoadsBindsAndUnloads) {
  const std::string path = systemFolder() + "\\mpr.dll";
  auto lib = SharedLibrary::load(path);
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_NE(lib->symbol("WNetGetConnectionW"), nullptr);
  EXPECT_EQ(lib->symbol("NoSuchFunction"), nullptr);
  // What it exports is found among the loaded modules while it is loaded.
  EXPECT_EQ(loadedSymbol("WNetGetConnectionW"), lib->symbol("WNetGetConnectionW"));
  SharedLibrary moved = std::move(*lib);
  // A moved-from library tests false.
  EXPECT_FALSE(*lib);
  EXPECT_TRUE(moved);
  // keep gives up ownership and returns the handle, so moved becomes empty while the module stays
  // loaded, as GetModuleHandleW shows.
  void* kept = moved.keep();
  EXPECT_NE(kept, nullptr);
  EXPECT_FALSE(moved);
  EXPECT_NE(::GetModuleHandleW(L"mpr.dll"), nullptr);
}

TEST(WindowsLibraries, LoadedSymbolsAndErrors) {
  // kernel32 is loaded in every process.
  EXPECT_EQ(loadedSymbol("GetProcAddress"),
            reinterpret_cast<void*>(
                ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetProcAddress")));
  EXPECT_EQ(loadedSymbol("NoSuchFunctionAnywhere"), nullptr);

  wintest::TempDir dir;
  const struct {
    const char* name;
    std::string path;
  } rows[] = {
      {"missing", dir.file("missing.dll")},
      {"not a library", dir.file("plain.dll")},
  };
  // This file exists but is not an image, so it fails apart from the missing one.
  wintest::writeFile(dir.file("plain.dll"), "not a PE image");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto lib = SharedLibrary::load(row.path);
    ASSERT_FALSE(lib);
    // The loader's text does not name the file; the error does.
    EXPECT_EQ(lib.error().message().rfind(row.path + ": ", 0), 0u) << lib.error().message();
  }
}

}  // namespace
}  // namespace platform
