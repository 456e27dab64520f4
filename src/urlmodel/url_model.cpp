/*
 * Wraps one runtime session as a URL classifier. New opens the session, binds a [1, 14] float
 * input tensor and an output tensor over buffers the session owns, and only then hands the session
 * to a new URLModel. Proba computes the features outside the lock. Under mu_ it writes them into
 * the bound input buffer, runs, and reads the bound output buffer. Close and the destructor drop
 * the session under that same lock.
 */
#include "urlmodel/url_model.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/format.h"
#include "base/log.h"
#include "urlmodel/ort_api.h"

namespace urlmodel {
namespace {

// Flushes after each write so the dimensions show at once.
void printLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

URLModel::URLModel() = default;

URLModel::~URLModel() { Close(); }

base::Result<std::shared_ptr<URLModel>> New(const std::string& modelPath) {
  auto session = ort::openSession(modelPath);
  if (!session) return session.error();
  ort::Session& s = **session;
  if (s.inputs.empty() || s.outputs.empty()) {
    return base::Error("model needs at least 1 input and 1 output");
  }

  printLine(base::format("Model input dims:  %v\n", s.inputs[0].dims));
  printLine(base::format("Model output dims: %v\n", s.outputs[0].dims));
  if (s.outputs.size() >= 2) {
    printLine(base::format("Model output[1] dims: %v\n", s.outputs[1].dims));
  }

  if (auto r =
          ort::createTensor(s, {1, static_cast<int64_t>(kFeatureCount)}, s.inputData, &s.input);
      !r) {
    return r.error();
  }

  auto m = std::make_shared<URLModel>();
  m->outIndex_ = s.outputs.size() >= 2 ? 1 : 0;
  std::vector<int64_t> shape = s.outputs[m->outIndex_].dims;
  // A free dimension is reported as zero or less, which createTensor rejects. For example, dims
  // {-1, 2} become {1, 2}, a buffer of two floats.
  for (int64_t& d : shape) {
    if (d <= 0) d = 1;  // a free dimension
  }
  // An output with no dimensions is bound as a vector of one element.
  if (shape.empty()) shape = {1};
  if (auto r = ort::createTensor(s, shape, s.outputData, &s.output); !r) return r.error();

  s.inputName = s.inputs[0].name;
  s.outputName = s.outputs[m->outIndex_].name;
  m->outputShape_ = std::move(shape);
  {
    base::MutexLock lock(m->mu_);
    m->session_ = std::move(*session);
  }
  return m;
}

base::Result<double> URLModel::Proba(std::string_view rawURL) {
  // The features need no lock; the tensors do.
  const Features feats = Featurize(rawURL);

  base::MutexLock lock(mu_);
  if (!session_) return base::Error("model not initialized");
  ort::Session& s = *session_;
  std::copy(feats.begin(), feats.end(), s.inputData.begin());

  base::Error failure;
  if (auto r = ort::run(s); !r) {
    failure = r.error();
  } else {
    // One value: that value; two: the second (the positive class); more: the last.
    const float v = s.outputData.size() == 1 ? s.outputData[0] : s.outputData.back();
    if (std::isfinite(v)) return static_cast<double>(v);
    failure = base::errorf("model output is not a finite number: %v", v);
  }
  // The flag is read and set while mu_ is held, so only one caller logs.
  if (!runFailureLogged_) {
    runFailureLogged_ = true;
    base::log::printf(
        "[urlmodel] WARNING: classifier run failed (later failures are not logged): %v", failure);
  }
  return failure;
}

void URLModel::Close() {
  base::MutexLock lock(mu_);
  session_.reset();
}

}  // namespace urlmodel
