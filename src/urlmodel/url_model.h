// The URL classifier: a model file in the ONNX format, run through the ONNX
// Runtime library (loaded at run time by absolute path) on the fourteen URL
// features of features.h.
//
// Use:
//   auto m = urlmodel::New(path);  // at start; error stops the agent
//   auto p = (*m)->Proba(url);     // per request, any thread
//   (*m)->Close();                 // last step of clean-up
//
// The agent's start-up owns the one loaded instance, `model`, and hands it
// to page scoring.
//
// The runtime library is found, in this order: the environment variable
// PELAGRIN_ORT_LIBRARY (must be an absolute path), "libonnxruntime.so.1"
// beside the executable, the path the build was configured with. It is never
// looked up by a bare name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "urlmodel/features.h"

namespace urlmodel {

namespace ort {
struct Session;  // the runtime objects (ort_api.h)
}  // namespace ort

class URLModel {
 public:
  // An instance without a session: Proba fails with "model not
  // initialized".
  URLModel();
  ~URLModel();  // Close
  URLModel(const URLModel&) = delete;
  URLModel& operator=(const URLModel&) = delete;

  // The probability that rawURL leads to a phishing page. Fails with "model
  // not initialized" without a session (also after Close), with the
  // runtime's error when the run fails, and with an error when the output is
  // NaN or infinite. The first failed run of an instance is logged once.
  // Thread-safe; runs are serialised by the instance's lock.
  base::Result<double> Proba(std::string_view rawURL);

  // Releases the session and both tensors, under the inference lock (a
  // running Proba finishes first). Idempotent. The runtime environment stays.
  void Close();

  // The bound output (1 when the model has two or more outputs, else 0) and
  // the shape of the output tensor, as chosen at load.
  size_t outIndex() const { return outIndex_; }
  const std::vector<int64_t>& outputShape() const { return outputShape_; }

 private:
  friend base::Result<std::shared_ptr<URLModel>> New(const std::string& modelPath);

  base::Mutex mu_;
  // Null: not initialised or closed.
  std::unique_ptr<ort::Session> session_ GUARDED_BY(mu_);
  size_t outIndex_ = 0;  // set at load, before the instance is shared
  std::vector<int64_t> outputShape_;
  bool runFailureLogged_ GUARDED_BY(mu_) = false;
};

// Loads the model file: creates the runtime environment when the process has
// none yet, reads the model's inputs and outputs, prints their dimensions to
// standard output, and binds the first input and output outIndex. Errors:
// the runtime's (library not found or not answering for the API version we
// ask, file missing, not a model) and "model needs at least 1 input and 1
// output".
base::Result<std::shared_ptr<URLModel>> New(const std::string& modelPath);

}  // namespace urlmodel
