// The embedded-font exploit signal (SING table overflow).
#include "pdf/scoring.h"

namespace pdf {

void signalEmbeddedFontExploit(pdfScoringContext&) {}

}  // namespace pdf
