// The page-score request and the verdict record that "/score" and
// "/score-pdf" answer with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/bind.h"

namespace records {

// The short hashes a PDF verdict carries after a match with the fraud list.
struct PdfFraudHashes {
  std::string RoutingHash;
  std::string RoutingAccountHash;

  template <class V>
  void describe(V& v) {
    v.field("routing_hash", RoutingHash, base::json::omitEmpty);
    v.field("routing_account_hash", RoutingAccountHash, base::json::omitEmpty);
  }
};

// The verdict, written as JSON with its members in this order. A page verdict
// leaves RawScore at 0 and PdfFraudHashes absent, so it never carries them.
struct scoreResp {
  std::string URL;
  double PPhish = 0;
  int64_t Heur = 0;
  int64_t Final = 0;
  std::string Decision;           // "ALLOW", "WARN" or "BLOCK"
  std::vector<std::string> Tags;  // ascending byte order
  int64_t TookMs = 0;
  int64_t RawScore = 0;
  std::optional<records::PdfFraudHashes> PdfFraudHashes;

  template <class V>
  void describe(V& v) {
    v.field("url", URL);
    v.field("p_phish", PPhish);
    v.field("heur", Heur);
    v.field("final", Final);
    v.field("decision", Decision);
    v.field("tags", Tags, base::json::omitEmpty);
    v.field("took_ms", TookMs);
    v.field("raw_score", RawScore, base::json::omitEmpty);
    v.field("pdf_fraud_hashes", PdfFraudHashes, base::json::omitEmpty);
  }
};

// The "/score" request envelope, decoded strictly. `Signals` points to the
// raw page report in the request's document (nullptr or a null value when
// the member is missing or null), valid as long as that document; the route
// hands it to the lenient page-report decoder.
struct scoreReq {
  std::string URL;
  int64_t Heur = 0;  // 0 (or absent) is taken as 30 by the route
  const base::json::Value* Signals = nullptr;

  template <class V>
  void describe(V& v) {
    v.field("url", URL);
    v.field("heur", Heur);
    v.field("signals", Signals);
  }
};

}  // namespace records
