// The PDF side of a build that has none (Windows, for now): nothing to
// ready, and a start that fails, so that "/score-pdf" is not mounted.
#include "agent/components.h"
#include "agent/pdf_side.h"

namespace agent {

void preparePDFSide(std::string_view) {}

void setOCRDataDefault(std::string_view) {}

namespace components {

base::Result<void> Components::startPDFWorkers(const std::string&, int, net::Router&) {
  return base::Error("this build has no PDF side");
}

void Components::stopPDFWorkers() {}

size_t Components::pdfDescriptorsNeeded() const { return 0; }

}  // namespace components
}  // namespace agent
