// Helpers of the embedded-file dropper signal.
#pragma once

#include <string>
#include <string_view>

namespace pdf {

class pdfScoringContext;

// Whether a script of the document (other than a form-field action)
// exports and launches an embedded file.
bool jsAutoLaunchesEmbeddedFile(const pdfScoringContext& ctx);

// The address fit to stand in a reason tag that is logged on one line:
// trimmed, blanks as "%20", control bytes and DEL as %XX (upper-case hex),
// at most 256 bytes.
std::string sanitizeIOCURL(std::string_view u);

}  // namespace pdf
