// The programs the monitor's rules know by their image file name (lower
// case).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace monitor {

// The browsers: "chrome.exe", "msedge.exe", "msedgewebview2.exe",
// "brave.exe", "opera.exe", "opera_gx.exe", "vivaldi.exe", "firefox.exe",
// "iexplore.exe", "microsoftedge.exe".
bool isKnownBrowsers(std::string_view lowerFileName);

// The runtimes that host other applications' code, by file name: their
// label ("msedgewebview2.exe": "Edge WebView2 runtime").
std::optional<std::string_view> isKnownRuntimes(std::string_view lowerFileName);

// The file name of an image path after its last backslash or slash,
// lower-cased.
std::string imageFileNameLower(std::string_view image);

}  // namespace monitor
