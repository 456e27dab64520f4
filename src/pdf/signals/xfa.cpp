// The XFA exploit signal and its detectors.
#include "pdf/scoring.h"

namespace pdf {

void signalXFAExploit(pdfScoringContext&) {}

}  // namespace pdf
