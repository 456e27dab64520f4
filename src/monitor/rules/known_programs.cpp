#include "monitor/rules/known_programs.h"

#include <array>

#include "base/strings.h"

namespace monitor {

namespace {

constexpr std::array<std::string_view, 10> kKnownBrowsers = {
    "chrome.exe",   "msedge.exe",  "msedgewebview2.exe", "brave.exe",    "opera.exe",
    "opera_gx.exe", "vivaldi.exe", "firefox.exe",        "iexplore.exe", "microsoftedge.exe",
};

}  // namespace

bool isKnownBrowsers(std::string_view lowerFileName) {
  for (std::string_view b : kKnownBrowsers) {
    if (b == lowerFileName) return true;
  }
  return false;
}

std::optional<std::string_view> isKnownRuntimes(std::string_view lowerFileName) {
  if (lowerFileName == "msedgewebview2.exe") return std::string_view("Edge WebView2 runtime");
  return std::nullopt;
}

std::string imageFileNameLower(std::string_view image) {
  const size_t slash = image.find_last_of("\\/");
  return base::toLower(slash == std::string_view::npos ? image : image.substr(slash + 1));
}

}  // namespace monitor
