#include "urlmodel/ort_api.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "base/absolute_path.h"
#include "base/environment.h"
#include "base/files.h"
#include "base/format.h"
#include "platform/folders.h"
#include "platform/libraries.h"

#ifndef PELAGRIN_ORT_LIBRARY
#define PELAGRIN_ORT_LIBRARY "/usr/lib/libonnxruntime.so.1"
#endif

namespace urlmodel::ort {
namespace {

// The runtime's file name on this system (the build's).
constexpr const char* kLibraryFile = PELAGRIN_ORT_LIBRARY_FILE;
constexpr const char* kLibraryEnv = "PELAGRIN_ORT_LIBRARY";

// Values of the runtime's C enums that we pass.
constexpr int kLoggingLevelWarning = 2;  // OrtLoggingLevel
constexpr int kArenaAllocator = 1;       // OrtAllocatorType
constexpr int kMemTypeDefault = 0;       // OrtMemType
constexpr int kElementFloat = 1;         // ONNXTensorElementDataType

// Every member of the runtime's function table is one function pointer; a
// slot is its position in the table.
using GenericFn = void (*)();

struct OrtApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

template <size_t Index, class Fn>
struct Slot {
  static constexpr size_t index = Index;
  using type = Fn;
};

using GetErrorMessage = Slot<2, const char* (*)(const OrtStatus*)>;
using CreateEnv = Slot<3, OrtStatus* (*)(int level, const char* logid, OrtEnv** out)>;
using DisableTelemetryEvents = Slot<6, OrtStatus* (*)(const OrtEnv*)>;
// From the model's bytes: the path's character type differs between the
// systems (wide on Windows), the bytes do not.
using CreateSessionFromArray =
    Slot<8, OrtStatus* (*)(const OrtEnv*, const void* data, size_t length, const OrtSessionOptions*,
                           OrtSession** out)>;
using Run = Slot<9, OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const* inNames,
                                   const OrtValue* const* inputs, size_t inLen,
                                   const char* const* outNames, size_t outLen, OrtValue** outputs)>;
using CreateSessionOptions = Slot<10, OrtStatus* (*)(OrtSessionOptions** out)>;
using SessionGetInputCount = Slot<30, OrtStatus* (*)(const OrtSession*, size_t* out)>;
using SessionGetOutputCount = Slot<31, OrtStatus* (*)(const OrtSession*, size_t* out)>;
using SessionGetInputTypeInfo =
    Slot<33, OrtStatus* (*)(const OrtSession*, size_t index, OrtTypeInfo** out)>;
using SessionGetOutputTypeInfo =
    Slot<34, OrtStatus* (*)(const OrtSession*, size_t index, OrtTypeInfo** out)>;
using SessionGetInputName =
    Slot<36, OrtStatus* (*)(const OrtSession*, size_t index, OrtAllocator*, char** out)>;
using SessionGetOutputName =
    Slot<37, OrtStatus* (*)(const OrtSession*, size_t index, OrtAllocator*, char** out)>;
using CreateTensorWithDataAsOrtValue =
    Slot<49,
         OrtStatus* (*)(const OrtMemoryInfo*, void* data, size_t dataBytes, const int64_t* shape,
                        size_t shapeLen, int elementType, OrtValue** out)>;
using CastTypeInfoToTensorInfo =
    Slot<55, OrtStatus* (*)(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo** out)>;
using GetDimensionsCount = Slot<61, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, size_t* out)>;
using GetDimensions =
    Slot<62, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int64_t* dims, size_t len)>;
using CreateCpuMemoryInfo =
    Slot<69, OrtStatus* (*)(int allocatorType, int memType, OrtMemoryInfo** out)>;
using AllocatorFree = Slot<76, OrtStatus* (*)(OrtAllocator*, void* p)>;
using GetAllocatorWithDefaultOptions = Slot<78, OrtStatus* (*)(OrtAllocator** out)>;
using ReleaseEnv = Slot<92, void (*)(OrtEnv*)>;
using ReleaseStatus = Slot<93, void (*)(OrtStatus*)>;
using ReleaseMemoryInfo = Slot<94, void (*)(OrtMemoryInfo*)>;
using ReleaseSession = Slot<95, void (*)(OrtSession*)>;
using ReleaseValue = Slot<96, void (*)(OrtValue*)>;
using ReleaseTypeInfo = Slot<98, void (*)(OrtTypeInfo*)>;
using ReleaseSessionOptions = Slot<100, void (*)(OrtSessionOptions*)>;

// Set with the environment, before any session exists. The environment
// lives while sessions do: the last session to go releases it, so that no
// runtime thread is left running while the process's exit handlers free the
// runtime's statics.
std::mutex gEnvMu;
const GenericFn* gApi = nullptr;
OrtEnv* gEnv = nullptr;
size_t gLiveSessions = 0;

template <class S>
typename S::type fn() {
  return reinterpret_cast<typename S::type>(gApi[S::index]);
}

// A null status is success; otherwise the status's message, with `what` as
// context. The status is released.
base::Result<void> check(OrtStatus* status, std::string_view what) {
  if (status == nullptr) return base::success();
  const char* msg = fn<GetErrorMessage>()(status);
  base::Error err(base::format("%s: %s", what, msg ? msg : ""));
  fn<ReleaseStatus>()(status);
  return err;
}

// The directory of the running executable, or empty.
std::string executableDir() {
  auto exe = platform::executablePath();
  if (!exe) return {};
  return platform::dirName(*exe);
}

// Reads the name and the dimensions of one input or output.
template <class NameSlot, class TypeSlot>
base::Result<IODesc> describe(OrtSession* session, OrtAllocator* alloc, size_t i) {
  IODesc d;
  char* name = nullptr;
  if (auto r = check(fn<NameSlot>()(session, i, alloc, &name), "read model names"); !r) {
    return r.error();
  }
  d.name = name ? name : "";
  if (name) (void)check(fn<AllocatorFree>()(alloc, name), "free name");

  OrtTypeInfo* info = nullptr;
  if (auto r = check(fn<TypeSlot>()(session, i, &info), "read model types"); !r) return r.error();
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;
  auto r = check(fn<CastTypeInfoToTensorInfo>()(info, &tensor), "read model types");
  if (r && tensor != nullptr) {
    size_t n = 0;
    r = check(fn<GetDimensionsCount>()(tensor, &n), "read model dimensions");
    if (r) {
      d.dims.resize(n);
      r = check(fn<GetDimensions>()(tensor, d.dims.data(), n), "read model dimensions");
    }
  }
  fn<ReleaseTypeInfo>()(info);
  if (!r) return r.error();
  return d;
}

}  // namespace

std::string defaultLibraryPath() { return PELAGRIN_ORT_LIBRARY; }

base::Result<std::string> resolveLibraryPath() {
  const char* env = std::getenv(kLibraryEnv);
  if (env != nullptr && *env != '\0') {
    if (!base::isAbsolutePath(env)) {
      return base::errorf("%s must name an absolute path, got %q", kLibraryEnv, env);
    }
    return std::string(env);
  }
  std::string dir = executableDir();
  if (!dir.empty()) {
    std::string beside = platform::joinPath(dir, kLibraryFile);
    if (platform::pathExists(beside)) return beside;
  }
  return defaultLibraryPath();
}

base::Result<Library> openLibrary(const std::string& path) {
  if (!base::isAbsolutePath(path)) {
    return base::errorf("ONNX Runtime library path %q is not absolute", path);
  }
  auto loaded = platform::SharedLibrary::load(path);
  if (!loaded) return base::errorf("load ONNX Runtime library: %s", loaded.error().message());
  using GetApiBaseFn = const OrtApiBase* (*)();
  auto getBase = reinterpret_cast<GetApiBaseFn>(loaded->symbol("OrtGetApiBase"));
  const OrtApiBase* apiBase = getBase ? getBase() : nullptr;
  if (apiBase == nullptr || apiBase->GetApi == nullptr) {
    return base::errorf("load ONNX Runtime library %s: no OrtGetApiBase", path);
  }
  Library lib;
  lib.version = apiBase->GetVersionString ? apiBase->GetVersionString() : "";
  lib.api = apiBase->GetApi(kApiVersion);
  if (lib.api == nullptr) {
    return base::errorf("ONNX Runtime library %s (version %s) does not support API version %d",
                        path, lib.version, kApiVersion);
  }
  lib.handle = loaded->keep();
  return lib;
}

namespace {

// Creates the environment if there is none. Called with gEnvMu held.
base::Result<void> ensureEnvironmentLocked() {
  if (gEnv != nullptr) return base::success();
  if (gApi == nullptr) {
    auto path = resolveLibraryPath();
    if (!path) return path.error();
    auto lib = openLibrary(*path);
    if (!lib) return lib.error();
    gApi = static_cast<const GenericFn*>(lib->api);
  }
  // The runtime we ship carries a telemetry client that, when the environment
  // is created, makes a device identifier and an event store under the home
  // folder, writes /tmp/mat-debug-<pid>.log and starts a thread to upload
  // them. The agent collects nothing of the kind: the runtime reads this
  // variable when the environment is created and then starts none of it.
  // It is set before the first environment, while no runtime thread exists.
  base::setEnvironment("ORT_DISABLE_TELEMETRY", "1");
  OrtEnv* env = nullptr;
  if (auto r = check(fn<CreateEnv>()(kLoggingLevelWarning, "pelagrin", &env),
                     "create ONNX Runtime environment");
      !r) {
    return r;
  }
  if (auto r = check(fn<DisableTelemetryEvents>()(env), "disable ONNX Runtime telemetry"); !r) {
    fn<ReleaseEnv>()(env);
    return r;
  }
  gEnv = env;
  return base::success();
}

}  // namespace

base::Result<void> ensureEnvironment() {
  std::lock_guard lock(gEnvMu);
  return ensureEnvironmentLocked();
}

Session::~Session() {
  if (gApi == nullptr) return;
  fn<ReleaseSession>()(session);
  fn<ReleaseValue>()(input);
  fn<ReleaseValue>()(output);
  fn<ReleaseMemoryInfo>()(memInfo);
  if (!counted) return;
  std::lock_guard lock(gEnvMu);
  if (--gLiveSessions == 0 && gEnv != nullptr) {
    fn<ReleaseEnv>()(gEnv);
    gEnv = nullptr;
  }
}

base::Result<std::unique_ptr<Session>> openSession(const std::string& modelPath) {
  auto s = std::make_unique<Session>();
  // The session holds the environment from here: it stays while s lives.
  OrtEnv* env = nullptr;
  {
    std::lock_guard lock(gEnvMu);
    if (auto r = ensureEnvironmentLocked(); !r) return r.error();
    ++gLiveSessions;
    s->counted = true;
    env = gEnv;
  }

  OrtSessionOptions* opts = nullptr;
  if (auto r = check(fn<CreateSessionOptions>()(&opts), "create session options"); !r) {
    return r.error();
  }
  base::Result<void> created = base::success();
  if (auto model = base::readFile(modelPath); !model) {
    created = base::errorf("create session: %w", model.error());
  } else {
    created =
        check(fn<CreateSessionFromArray>()(env, model->data(), model->size(), opts, &s->session),
              "create session");
  }
  fn<ReleaseSessionOptions>()(opts);
  if (!created) return created.error();

  OrtAllocator* alloc = nullptr;
  if (auto r = check(fn<GetAllocatorWithDefaultOptions>()(&alloc), "get allocator"); !r) {
    return r.error();
  }
  size_t nIn = 0, nOut = 0;
  if (auto r = check(fn<SessionGetInputCount>()(s->session, &nIn), "count model inputs"); !r) {
    return r.error();
  }
  if (auto r = check(fn<SessionGetOutputCount>()(s->session, &nOut), "count model outputs"); !r) {
    return r.error();
  }
  for (size_t i = 0; i < nIn; ++i) {
    auto d = describe<SessionGetInputName, SessionGetInputTypeInfo>(s->session, alloc, i);
    if (!d) return d.error();
    s->inputs.push_back(std::move(*d));
  }
  for (size_t i = 0; i < nOut; ++i) {
    auto d = describe<SessionGetOutputName, SessionGetOutputTypeInfo>(s->session, alloc, i);
    if (!d) return d.error();
    s->outputs.push_back(std::move(*d));
  }
  if (auto r = check(fn<CreateCpuMemoryInfo>()(kArenaAllocator, kMemTypeDefault, &s->memInfo),
                     "create memory info");
      !r) {
    return r.error();
  }
  return s;
}

base::Result<void> createTensor(Session& s, const std::vector<int64_t>& shape,
                                std::vector<float>& data, OrtValue** out) {
  size_t count = 1;
  for (int64_t d : shape) {
    if (d <= 0 || static_cast<uint64_t>(d) > (size_t{1} << 24) / count) {
      return base::errorf("tensor shape %v is not supported", shape);
    }
    count *= static_cast<size_t>(d);
  }
  data.assign(count, 0.0f);
  return check(
      fn<CreateTensorWithDataAsOrtValue>()(s.memInfo, data.data(), data.size() * sizeof(float),
                                           shape.data(), shape.size(), kElementFloat, out),
      "create tensor");
}

base::Result<void> run(Session& s) {
  const char* inNames[] = {s.inputName.c_str()};
  const OrtValue* ins[] = {s.input};
  const char* outNames[] = {s.outputName.c_str()};
  OrtValue* outs[] = {s.output};
  auto r = check(fn<Run>()(s.session, nullptr, inNames, ins, 1, outNames, 1, outs), "run model");
  if (r && outs[0] != s.output) {
    // The runtime wrote a tensor of its own instead of the bound one.
    fn<ReleaseValue>()(outs[0]);
    return base::Error("run model: output was not written to the bound tensor");
  }
  return r;
}

}  // namespace urlmodel::ort

#if defined(__SANITIZE_ADDRESS__)
// The runtime keeps one small allocation of its environment unreachable (it
// is not ours to free); leak checks of sanitized builds skip its frames.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libonnxruntime.so.1\n";
}
#endif
