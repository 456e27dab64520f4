// The embedded-JavaScript signal and its detectors.
#include "pdf/scoring.h"

namespace pdf {

void signalEmbeddedJS(pdfScoringContext&) {}

}  // namespace pdf
