// The page scoring route "/score".
#pragma once

#include <cstdint>

#include "net/http/server.h"
#include "scoring/score.h"

namespace scoring {

// The largest "/score" body read; a larger one is refused with 413
// "request body too large".
inline constexpr uint64_t kMaxScoreBodyBytes = net::kDefaultBodyLimit;

class ScoreRoute {
 public:
  // `scorer` must outlive the route.
  explicit ScoreRoute(const PageScorer& scorer) : scorer_(scorer) {}

  // "/score": POST only (405 "POST only"); the body's first JSON value is
  // decoded strictly into a scoreReq (400 "bad json"), its page report
  // leniently; heur 0 is taken as 30; the page is scored by the scorer, the
  // verdict written as JSON, a scoring error as 500 "inference error: %v".
  void serve(net::Request& r, net::Response& w) const;

 private:
  const PageScorer& scorer_;
};

}  // namespace scoring
