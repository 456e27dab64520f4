// Brand and login heuristics (stages 4 to 12): restricted brand top-level
// domains and OpenID Connect context, OAuth off the identity providers, login
// on untrusted and static cloud hosts, cross-domain form actions, brand text,
// brand assets, deep first-party assets, login frames and overlays.
#pragma once

#include <string>
#include <vector>

#include "scoring/frame.h"

namespace scoring {

// The values stages 4 to 12 record for later stages
// (c.values<BrandLogin>()).
struct BrandLogin {
  bool isRestrictedBrandTld = false;
  bool isRestrictedBrandTldSafe = false;
  bool suppressImpersonationOnBrandTld = false;
  bool hasCoherentOidcAuth = false;
  bool hasCredentialVector = false;
  bool isAggregator = false;
  std::vector<std::string> aggregatorFamilies;
};

void stageBrandTldOidcContext(ScoreContext& c);    // 4
void stageOAuthOffIdP(ScoreContext& c);            // 5
void stageLoginUntrustedHost(ScoreContext& c);     // 6
void stageStaticCloudHosting(ScoreContext& c);     // 7
void stageCrossDomainFormAction(ScoreContext& c);  // 8
void stageBrandText(ScoreContext& c);              // 9
void stageBrandAssets(ScoreContext& c);            // 10
void stageDeepFirstParty(ScoreContext& c);         // 11
void stageLoginFrameOverlay(ScoreContext& c);      // 12

}  // namespace scoring
