// The FontMatrix injection signal.
#include "pdf/scoring.h"

namespace pdf {

void signalFontMatrixInjection(pdfScoringContext&) {}

}  // namespace pdf
