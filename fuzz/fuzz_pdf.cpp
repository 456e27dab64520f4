// The PDF pipeline as the PDF worker runs it: parse, extract, signals and
// verdict over any bytes, in-process. The call never fails; a crash inside a
// stage is a finding of the sanitizers, not a verdict.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/log.h"
#include "pdf/job.h"
#include "pdf/scoring.h"
#include "records/policy_holder.h"
#include "refdata/refdata.h"

namespace {

// Reference data as the agent has it, so that the signals that need it run
// too (the image hashes decode every image): a fraud list of one pair, read
// from a folder that is gone once it is loaded.
// What each input is scored against: an empty policy and that reference data.
records::policyHolder& policy() {
  static auto* pol = new records::policyHolder(base::systemClock());
  return *pol;
}
refdata::RefdataHolder& referenceData() {
  static auto* held = new refdata::RefdataHolder();
  return *held;
}

void loadReferenceData() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_pdf.XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  const std::string file = dir + "/" + std::string(refdata::kFraudAccountsFile);
  std::FILE* f = std::fopen(file.c_str(), "w");
  if (f == nullptr) std::abort();
  std::fputs("021000021,123456789\n", f);
  std::fclose(f);
  auto sources = refdata::Sources::New(dir, base::systemClock());
  ::unlink(file.c_str());
  ::rmdir(dir.c_str());
  if (!sources) std::abort();
  referenceData().use(*sources);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::log::setSinks({});
  loadReferenceData();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  static const pdf::ScoringSetup setup{base::systemClock(), policy(), referenceData()};
  records::scoreResp v = pdf::scorePDFBytes(
      setup, pdf::PDFJob{body, "https://files.example/doc.pdf", "doc.pdf", true});
  if (v.Decision.empty()) std::abort();
  return 0;
}
