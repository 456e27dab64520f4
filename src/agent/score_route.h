// The routes "/healthz" and "/score".
#pragma once

#include <cstdint>

#include "net/http/server.h"
#include "scoring/score.h"

namespace agent {

// The largest "/score" body read; a larger one is refused with 413
// "request body too large".
inline constexpr uint64_t kMaxScoreBodyBytes = net::kDefaultBodyLimit;

// "/healthz": 200 "ok" to any method.
void healthHandler(net::Request& r, net::Response& w);

// "/score": POST only (405 "POST only"); the body's first JSON value is
// decoded strictly into a scoreReq (400 "bad json"), its page report
// leniently; heur 0 is taken as 30; the page is scored by `scorer`, the
// verdict written as JSON, a scoring error as 500 "inference error: %v".
void scoreHandler(const scoring::PageScorer& scorer, net::Request& r, net::Response& w);

}  // namespace agent
