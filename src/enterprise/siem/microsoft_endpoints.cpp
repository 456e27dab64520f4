/*
 * Builds the Microsoft endpoint defaults, and when the environment variable is set and non-empty,
 * points both sign-in and Graph at its value.
 */
#include "enterprise/siem/microsoft_endpoints.h"

#include <cstdlib>
#include <string>

namespace enterprise {

namespace {

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

MicrosoftEndpoints microsoftEndpoints() {
  MicrosoftEndpoints e;
  const char* base = std::getenv(std::string(kMicrosoftBaseEnv).c_str());
  if (base != nullptr && *base != '\0') {
    e.signInBase = trimTrailingSlashes(base);
    e.graphBase = e.signInBase;
  }
  return e;
}

}  // namespace enterprise
