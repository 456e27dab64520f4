// Page scoring: one "/score" request in, one verdict out.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "platform/env.h"
#include "records/page_signals.h"
#include "records/policy_holder.h"
#include "records/verdict.h"
#include "scoring/frame.h"

namespace scoring {

// Page scoring as a component: made once by the agent's start-up with the
// Env, the policy holder and the classifier, and handed to the "/score"
// route. Safe to use from many threads at once.
class PageScorer {
 public:
  // `env`'s clock (took_ms) and `pol` must outlive the scorer; `model` is
  // called in the classifier stage.
  PageScorer(const platform::Env& env, const records::policyHolder& pol, ClassifierFn model);

  // score scores one page. raw is the URL as the extension sent it (the
  // verdict's url carries it unchanged); heurIn is the extension's
  // heuristic score after the handler's 0 -> 30 rule (score applies the
  // rule again, so 0 is safe to pass); sig is the decoded page report, or
  // nullptr when the request carried none. score reads the policy through
  // the holder and the classifier it was given, writes one log line
  // ("[ALLOW]" or the JSON score line) and never fails: the error is always
  // absent.
  base::Result<records::scoreResp> score(std::string_view raw, int64_t heurIn,
                                         const records::PageSignals* sig) const;

 private:
  const base::Clock& clock_;
  const records::policyHolder& pol_;
  ClassifierFn model_;
};

}  // namespace scoring
