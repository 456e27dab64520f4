// The grace tests over the request's trusted-context values.
#include "scoring/heuristics/grace.h"

#include "scoring/heuristics/trusted_context.h"

namespace scoring {

bool graceSuppressed(ScoreContext& c, std::string_view /*name*/, bool /*hasDeepFirstParty*/) {
  const TrustedContext& t = c.values<TrustedContext>();
  if (!t.made) return false;
  return false;
}

bool cmsGraceSuppressed(ScoreContext& c, std::string_view /*name*/) {
  const TrustedContext& t = c.values<TrustedContext>();
  if (!t.made) return false;
  return false;
}

bool commerceGraceSuppressed(ScoreContext& c, std::string_view /*name*/) {
  const TrustedContext& t = c.values<TrustedContext>();
  if (!t.made) return false;
  return false;
}

bool graceWithholds(ScoreContext& c, Grace kind, std::string_view name) {
  switch (kind) {
    case Grace::Cms:
      return cmsGraceSuppressed(c, name);
    case Grace::Commerce:
      return commerceGraceSuppressed(c, name);
    case Grace::Window:
      break;
  }
  return graceSuppressed(c, name);
}

}  // namespace scoring
