#include "pdf/extract/xfa.h"

#include <utility>

namespace pdf {

XFAResult runXFAExtraction(std::string_view, const Deadline&) { return {}; }

void extractXFA(ExtractContext& x) {
  XFAResult r = runXFAExtraction(x.doc, x.deadline);
  x.rec.HasXFA = r.present;
  if (r.err) {
    x.rec.XFAErr = std::move(r.err);
  } else {
    x.rec.XFAScripts = std::move(r.scripts);
  }
}

}  // namespace pdf
