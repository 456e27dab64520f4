// The link-lure and brand-lure signals.
#include "pdf/scoring.h"

namespace pdf {

void signalURILure(pdfScoringContext&) {}
void signalBrandLure(pdfScoringContext&) {}

}  // namespace pdf
