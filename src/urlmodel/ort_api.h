// Our own minimal binding of the ONNX Runtime C API: the library is opened
// with dlopen by absolute path, its function table is asked for one API
// version, and only the table slots the classifier calls are declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace urlmodel::ort {

// The API version we ask the library for. Runtimes from 1.24 on answer it;
// the slots we call have kept their positions since the early versions.
inline constexpr uint32_t kApiVersion = 24;

// Where the library is looked for when no setting names it: the path the
// build was configured with.
std::string defaultLibraryPath();

// The library path to load: $PELAGRIN_ORT_LIBRARY (an absolute path; a
// relative one is an error), else libonnxruntime.so.1 beside the executable
// when it exists, else defaultLibraryPath().
base::Result<std::string> resolveLibraryPath();

// Opaque runtime objects.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;
struct OrtRunOptions;

struct IODesc {
  std::string name;
  std::vector<int64_t> dims;  // empty for a value that is not a tensor
};

// A loaded model with its pre-bound input and output tensors. Every Run
// writes the same input buffer and reads the same output buffer; the caller
// serialises runs.
struct Session {
  ~Session();

  OrtSession* session = nullptr;
  OrtMemoryInfo* memInfo = nullptr;
  OrtValue* input = nullptr;
  OrtValue* output = nullptr;
  std::vector<IODesc> inputs;
  std::vector<IODesc> outputs;
  std::string inputName;
  std::string outputName;
  std::vector<float> inputData;
  std::vector<float> outputData;
  bool counted = false;  // holds the runtime environment (see openSession)
};

// An opened runtime library with its function table for kApiVersion.
struct Library {
  void* handle = nullptr;
  const void* api = nullptr;  // the OrtApi table
  std::string version;        // the library's own version text
};
// Opens the library at `path` (absolute) and asks it for kApiVersion.
// Errors: the loader's, a library without OrtGetApiBase, a library that does
// not answer for the version. The handle is never closed.
base::Result<Library> openLibrary(const std::string& path);

// Loads the library and creates the process's runtime environment, with the
// runtime's telemetry off, when there is none (a failed attempt is retried on
// the next call). Every open session holds the environment; the last one to
// be destroyed releases it, and the next openSession creates it again.
base::Result<void> ensureEnvironment();

// Opens a session on the model file (default options) and reads the names
// and dimensions of its inputs and outputs. The session holds the runtime
// environment until it is destroyed.
base::Result<std::unique_ptr<Session>> openSession(const std::string& modelPath);

// Creates a float32 tensor of `shape` over `data` (sized here) and stores it
// in *out.
base::Result<void> createTensor(Session& s, const std::vector<int64_t>& shape,
                                std::vector<float>& data, OrtValue** out);

// Runs the session: s.input bound to s.inputName, s.output to s.outputName.
base::Result<void> run(Session& s);

}  // namespace urlmodel::ort
