#include "enterprise/siem/microsoft_endpoints.h"

#include <cstdlib>
#include <mutex>

namespace enterprise {

namespace {

std::mutex endpointsMu;
std::optional<MicrosoftEndpoints> endpointsOverride;  // guarded by endpointsMu

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

MicrosoftEndpoints microsoftEndpoints() {
  {
    std::lock_guard l(endpointsMu);
    if (endpointsOverride) return *endpointsOverride;
  }
  MicrosoftEndpoints e;
  const char* base = std::getenv(std::string(kMicrosoftBaseEnv).c_str());
  if (base != nullptr && *base != '\0') {
    e.signInBase = trimTrailingSlashes(base);
    e.graphBase = e.signInBase;
  }
  return e;
}

void setMicrosoftEndpoints(std::optional<MicrosoftEndpoints> e) {
  std::lock_guard l(endpointsMu);
  endpointsOverride = std::move(e);
}

}  // namespace enterprise
