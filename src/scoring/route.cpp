#include "scoring/route.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "base/format.h"
#include "base/json/bind.h"
#include "base/log.h"
#include "platform/heap.h"
#include "records/page_signal_decode.h"
#include "records/verdict.h"

namespace scoring {

namespace {

// A body at least this large gives the memory freed after it back to the
// system at once (the allocator would otherwise keep most of it).
constexpr size_t kTrimAfterBodyBytes = size_t{4} << 20;

// The request's page report: none when the member is missing or null.
struct DecodedRequest {
  records::scoreReq req;
  std::optional<records::PageSignals> signals;
};

// The page report holds the request's document: its texts are views into
// it (what its decoder changes aside), so the body's text is read once.
// The request is decoded where it stays (the record is a few kilobytes).
bool decodeRequest(std::string_view body, DecodedRequest& out) {
  auto value = base::json::parseFirst(body);
  if (!value) return false;
  if (!base::json::decodeStrict(value->value(), out.req)) return false;
  if (out.req.Signals != nullptr && !out.req.Signals->isNull()) {
    // The report is a member of the envelope, so it stays where it is in
    // the document's storage when the document moves into the record.
    if (!records::decodePageSignalsInto(std::move(*value), out.req.Signals,
                                        out.signals.emplace())) {
      return false;
    }
  }
  out.req.Signals = nullptr;
  return true;
}

// A body declared smaller than the trim size is read into the buffer the
// connection keeps; a larger one is the request's own, gone (and trimmed)
// once it is decoded.
base::Result<std::string_view> readScoreBody(net::Request& r, std::string& owned) {
  const std::optional<uint64_t> declared = r.contentLength();
  if (declared && *declared < kTrimAfterBodyBytes) return r.readBodyView(kMaxScoreBodyBytes);
  auto body = r.readBody(kMaxScoreBodyBytes);
  if (!body) return body.error();
  owned = std::move(*body);
  return std::string_view(owned);
}

void score(const PageScorer& scorer, net::Request& r, net::Response& w, size_t& bodyBytes) {
  std::optional<DecodedRequest> decoded;
  {
    std::string owned;
    auto body = readScoreBody(r, owned);
    if (!body) {
      if (body.error().is(base::Code::kBodyTooLarge)) {
        net::httpError(w, "request body too large", 413);
      } else {
        net::httpError(w, "bad json", 400);
      }
      return;
    }
    bodyBytes = body->size();
    if (!decodeRequest(*body, decoded.emplace())) decoded.reset();
  }
  if (!decoded) {
    net::httpError(w, "bad json", 400);
    return;
  }
  int64_t heur = decoded->req.Heur == 0 ? 30 : decoded->req.Heur;
  const records::PageSignals* sig = decoded->signals ? &*decoded->signals : nullptr;
  auto resp = [&] {
    base::log::Batch lines;  // a page's score lines go out together
    return scorer.score(decoded->req.URL, heur, sig);
  }();
  if (!resp) {
    net::httpError(w, base::format("inference error: %v", resp.error()), 500);
    return;
  }
  const std::string encoded = base::json::encode(*resp);
  net::writeJSON(w, std::string_view(encoded));
}

}  // namespace

void ScoreRoute::serve(net::Request& r, net::Response& w) const {
  if (r.method() != "POST") {
    net::httpError(w, "POST only", 405);
    return;
  }
  size_t bodyBytes = 0;
  score(scorer_, r, w, bodyBytes);
  if (bodyBytes >= kTrimAfterBodyBytes) platform::releaseFreedMemory();
}

}  // namespace scoring
