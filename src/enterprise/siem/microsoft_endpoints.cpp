#include "enterprise/siem/microsoft_endpoints.h"

#include <cstdlib>

#include "base/guarded.h"

namespace enterprise {

namespace {

base::Guarded<std::optional<MicrosoftEndpoints>> endpointsOverride;

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

MicrosoftEndpoints microsoftEndpoints() {
  if (auto set = endpointsOverride.get()) return *set;
  MicrosoftEndpoints e;
  const char* base = std::getenv(std::string(kMicrosoftBaseEnv).c_str());
  if (base != nullptr && *base != '\0') {
    e.signInBase = trimTrailingSlashes(base);
    e.graphBase = e.signInBase;
  }
  return e;
}

void setMicrosoftEndpoints(std::optional<MicrosoftEndpoints> e) {
  endpointsOverride.set(std::move(e));
}

}  // namespace enterprise
