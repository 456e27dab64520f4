// The grace tests: the one place a heuristic stage asks whether the policy
// withholds its weight on this page. Each test is asked by heuristic name (as
// a rule the heuristic's base tag, such as "oauth_off_idp"); names compare
// ignoring case.
//
// The tests read the values the trusted-context stage recorded for the
// request. Before that stage has run (and without a page report) they
// withhold nothing.
#pragma once

#include <string_view>

#include "scoring/frame.h"

namespace scoring {

// The grace window: shouldSuppressHeuristic over a trusted-signal context
// built afresh for this call. It logs its "[GRACE]" and "[TRUST]" lines on
// every call.
bool graceSuppressed(ScoreContext& c, std::string_view name, bool hasDeepFirstParty = false);
// The CMS first-party grace (logs nothing).
bool cmsGraceSuppressed(ScoreContext& c, std::string_view name);
// The known-commerce-platform grace (logs nothing).
bool commerceGraceSuppressed(ScoreContext& c, std::string_view name);

// The three tests by kind, for the rows of a family table.
enum class Grace { Window, Cms, Commerce };
bool graceWithholds(ScoreContext& c, Grace kind, std::string_view name);

// The suffix a tag withheld by each kind carries.
constexpr std::string_view graceSuffix(Grace kind) {
  switch (kind) {
    case Grace::Cms:
      return "_suppressed_cms";
    case Grace::Commerce:
      return "_suppressed_commerce";
    case Grace::Window:
      break;
  }
  return "_suppressed_grace";
}

}  // namespace scoring
