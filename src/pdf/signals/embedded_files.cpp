// The OLE and OOXML dropper signal on embedded files.
#include "pdf/scoring.h"

namespace pdf {

void signalEmbeddedOLEDropper(pdfScoringContext&) {}

}  // namespace pdf
