// Brand and login heuristics (stages 4 to 12).
//
// Empty steps of the fixed order; their heuristics are added here.
#include "scoring/heuristics/brand_login.h"

namespace scoring {

void stageBrandTldOidcContext(ScoreContext& /*c*/) {}
void stageOAuthOffIdP(ScoreContext& /*c*/) {}
void stageLoginUntrustedHost(ScoreContext& /*c*/) {}
void stageStaticCloudHosting(ScoreContext& /*c*/) {}
void stageCrossDomainFormAction(ScoreContext& /*c*/) {}
void stageBrandText(ScoreContext& /*c*/) {}
void stageBrandAssets(ScoreContext& /*c*/) {}
void stageDeepFirstParty(ScoreContext& /*c*/) {}
void stageLoginFrameOverlay(ScoreContext& /*c*/) {}

}  // namespace scoring
