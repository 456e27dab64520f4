// Trusted-signal context, grace window and legitimacy evidence: the
// request's trusted-context values (the trusted-context stage), the
// legitimacy bonuses (that stage and the legitimacy-bonus stage) and the
// trusted-signal context the grace window judges.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "records/page_signals.h"
#include "records/policy.h"
#include "scoring/frame.h"

namespace scoring {

// The values the trusted-context stage records for later stages
// (c.values<TrustedContext>()).
struct TrustedContext {
  bool made = false;  // the trusted-context stage ran: the grace tests are live
  bool loginIframeTrustedIdP = false;
  bool hasPwdForm = false;
  bool looksLoginHard = false;
  bool isAzureStaticHost = false;
  bool isAWSStaticHost = false;
  bool isGCPStaticHost = false;
  bool isCloudStaticHost = false;
  int64_t fedCount = 0;
  bool hasSameSiteOAuth = false;
  int64_t legitEvidenceCount = 0;
  bool hasSocialBrand = false;
  bool hasLegitMarketingStack = false;
  bool cmsHasDisqualifyingThreat = false;
  bool govImpersonationDisqualifies = false;
  bool commerceHasDisqualifyingThreat = false;
  bool strongPhishForTldContext = false;
};

void stageTrustedContext(ScoreContext& c);
void stageLegitimacyBonuses(ScoreContext& c);

// What the grace window weighs for one call.
struct TrustedSignalContext {
  bool HasSocialBrand = false;
  bool HasDeepFirstParty = false;
  bool HasLegitMarketingStack = false;
  bool HasFederatedGoogle = false;
  bool HasFederatedApple = false;
  bool HasOAuthSameSite = false;
  int64_t LegitEvidenceCount = 0;
  int64_t FederatedCount = 0;
  int64_t TotalTrustedSignals = 0;
  // Threat flags, copied from the report.
  bool HasRandomHexSubdomain = false;
  bool HasMultiHexInfra = false;
  bool HasSSOPathImpersonation = false;
  bool HasAppleBrandImpersonation = false;
  bool HasOktaBrandImpersonation = false;
  bool HasLocalhostProbing = false;
  bool HasAmazonMidwayImpersonation = false;
  bool HasMetaFacebookImpersonation = false;
  bool HasGoogleGmailImpersonation = false;
  bool HasLinkedInImpersonation = false;
  bool HasMsEstsImpersonation = false;
  bool HasClientSideCaptchaGate = false;
  bool HasCrossOriginCredRedirect = false;
  bool HasInvisibleUnicodeObfusc = false;
  bool HasCajipayCloudkeeper = false;
  bool HasDeviceCodePhishing = false;
  bool HasDeviceCodeStructuralPattern = false;
  bool HasMsUserCodeOffMsDomain = false;
  bool HasDeviceCodeCopyAffordance = false;
  bool HasDeceptiveTitle = false;
  bool HasGovImpersonation = false;
  bool HasMalvertisingTssFunnel = false;
  bool HasIframeShellKit = false;
  bool HasDocumentRewritePhish = false;
  bool HasCharCodeApiConstruction = false;
  bool HasCaptchaGatePostHidden = false;
  // First-tier legitimacy flags, copied from the report.
  bool HasAdInfrastructure = false;
  bool HasAPMMonitoring = false;
  bool HasPrivacyConsentCMP = false;
  bool HasLegitTier1 = false;
};

// Builds the context for one grace call; logs the "[TRUST]" revocation line
// when brand impersonation revokes the federated signals.
TrustedSignalContext computeTrustedSignalContext(const records::PageSignals* sig, int64_t fedCount,
                                                 int64_t legitEvidenceCount,
                                                 bool hasDeepFirstPartyAssets, bool hasSocialBrand,
                                                 bool hasLegitMarketingStack);

// Whether the grace window withholds heuristicName; the first rule that
// suppresses decides, and logs its "[GRACE]" line.
bool shouldSuppressHeuristic(std::string_view heuristicName, const TrustedSignalContext& ctx,
                             const records::GraceWindowSuppressionConfig& cfg);

// Applies the ten legitimacy rows to heur (wrapping) under the
// max_total_legit_bonus cap; returns the number of rows applied (0 without
// a report).
int64_t applyLegitEvidenceBonuses(const records::PageSignals* sig,
                                  const records::LegitEvidenceConfig& cfg,
                                  const std::function<void(std::string_view)>& addTag,
                                  int64_t& heur);

}  // namespace scoring
