// Brand and login heuristics: restricted brand top-level
// domains and OpenID Connect context, OAuth off the identity providers, login
// on untrusted and static cloud hosts, cross-domain form actions, brand text,
// brand assets, deep first-party assets, login frames and overlays.
#pragma once

#include <string>
#include <vector>

#include "scoring/frame.h"

namespace scoring {

// The values these stages record for later stages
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

void stageBrandTldOidcContext(ScoreContext& c);
void stageOAuthOffIdP(ScoreContext& c);
void stageLoginUntrustedHost(ScoreContext& c);
void stageStaticCloudHosting(ScoreContext& c);
void stageCrossDomainFormAction(ScoreContext& c);
void stageBrandText(ScoreContext& c);
void stageBrandAssets(ScoreContext& c);
void stageDeepFirstParty(ScoreContext& c);
void stageLoginFrameOverlay(ScoreContext& c);

}  // namespace scoring
