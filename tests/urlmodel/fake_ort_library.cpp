// A library with the runtime's entry point that answers no API version, as
// an older runtime does for a version it does not know.
#include <cstdint>

namespace {
struct ApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};
const void* getApi(uint32_t) { return nullptr; }
const char* version() { return "1.16.0"; }
const ApiBase kBase = {getApi, version};
}  // namespace

extern "C" __attribute__((visibility("default"))) const ApiBase* OrtGetApiBase() { return &kBase; }
