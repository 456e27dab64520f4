// The fields of a parse record as the PDF worker hands them to the agent
// stage by stage: each stage's result is the set of fields that changed
// while it ran, encoded with the protocol's fields. The fields are those
// the record lists in describe() (pdf/parsed.h), each numbered by its place
// in the list; the worker and the agent are built from the one list.
// Images go without their bytes (the agent never decodes an image; a run
// after a crash exports them again), so a result that holds image bytes is
// not whole.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdf/parsed.h"

namespace pdf::worker {

// Follows one record through the stages of a run.
class RecordChanges {
 public:
  // The fields of `rec` that changed since the last call (since a record
  // with every field empty, at the first), encoded. `whole` is set false
  // when they hold image bytes, which are left out.
  std::string take(const ParsedPDF& rec, bool& whole);
  // The same handed to `out` in pieces, never held whole; the first error
  // `out` gives.
  using ChangesOut = std::function<base::Result<void>(std::string_view)>;
  base::Result<void> takeInto(const ParsedPDF& rec, bool& whole, const ChangesOut& out);

 private:
  std::vector<uint64_t> fingerprints_;
};

// Stores the encoded fields in `rec`. An error for bytes that do not
// decode; `rec` may then hold some of them.
base::Result<void> applyChanges(std::string_view encoded, ParsedPDF& rec);

// The whole stage results that a run after a crash takes as delivered,
// by stage label, as the file that rides with its job.
std::string encodeStageResults(const std::map<std::string, std::string>& results);
base::Result<std::map<std::string, std::string>> decodeStageResults(std::string_view bytes);

}  // namespace pdf::worker
