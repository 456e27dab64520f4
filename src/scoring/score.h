// Page scoring: one "/score" request in, one verdict out.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "platform/env.h"
#include "records/page_signals.h"
#include "records/verdict.h"

namespace scoring {

// score scores one page. raw is the URL as the extension sent it (the
// verdict's url carries it unchanged); heurIn is the extension's heuristic
// score after the handler's 0 -> 30 rule (score applies the rule again, so 0
// is safe to pass); sig is the decoded page report, or nullptr when the
// request carried none. score reads the policy through records::pol() and the
// classifier through urlmodel's global model, writes one log line ("[ALLOW]"
// or the JSON score line) and never fails: the error is always absent.
// Safe to call from many threads at once.
base::Result<records::scoreResp> score(std::string_view raw, int64_t heurIn,
                                       const records::PageSignals* sig);

// The scoring's start: from here on took_ms reads `env`'s clock (the
// system's until then). `env` must outlive every score.
void useEnv(const platform::Env& env);

}  // namespace scoring
