// The agent's PDF side as the process entry and the start-up see it: the
// OCR data folder the workers read, and (in components.h) the pool of PDF
// workers with its "/score-pdf" route. pdf_side.cpp is the side itself;
// a build without the PDF side (Windows, for now) takes
// pdf_side_absent.cpp, whose start fails so that "/score-pdf" is not
// mounted.
#pragma once

#include <string_view>

namespace agent {

// Readies what the PDF side reads from the process's environment before
// the start: a warning for a provisional OCR budget, and the OCR data
// folder (setOCRDataDefault).
void preparePDFSide(std::string_view baseDir);

// Sets TESSDATA_PREFIX to "tessdata" in `baseDir` when it is not set at all
// (a variable set to the empty text is left alone).
void setOCRDataDefault(std::string_view baseDir);

}  // namespace agent
