// The payment-fraud signals and the verdict's fraud hashes. They are filled
// in with the reference data; until then each does nothing.
#include "pdf/scoring.h"

namespace pdf {

void signalRoutingFraudAndChecksum(pdfScoringContext&) {}
void signalBankNameMismatch(pdfScoringContext&) {}
void signalEmailDomainLookalike(pdfScoringContext&) {}

std::optional<records::PdfFraudHashes> buildPDFFraudHashes(
    const std::optional<pdfFraudPIIRecord>&) {
  return std::nullopt;
}

}  // namespace pdf
