// The payment-fraud signals and the verdict's fraud hashes. They are filled
// in with the reference data; until then each does nothing.
#include "pdf/pdf_scoring.h"

namespace pdf {

void pdfScoringContext::signalRoutingFraudAndChecksum() {}
void pdfScoringContext::signalBankNameMismatch() {}
void pdfScoringContext::signalEmailDomainLookalike() {}

std::optional<records::PdfFraudHashes> buildPDFFraudHashes(
    const std::optional<pdfFraudPIIRecord>&) {
  return std::nullopt;
}

}  // namespace pdf
