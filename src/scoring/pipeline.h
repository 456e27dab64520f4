// The page-scoring pipeline: the request-local context every stage reads and
// writes, and the fixed order of the stages.
//
// score() (score.h) builds a ScoreContext at set-up (stage 0), answers
// allowlisted hosts (stage 1), then runs pipelineStages() in order, builds the
// verdict and writes the score log line (stage 34). The page-heuristic stages
// (3 to 29) run only when the request carries a page report.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/url.h"
#include "records/page_signals.h"
#include "records/policy.h"
#include "scoring/reason_set.h"

namespace scoring {

// The federated sign-in bonuses in use: heuristics.federated_bonus, or the
// top-level federated_bonus when all four of the former are 0.
struct FederatedBonus {
  int64_t google = 0;
  int64_t microsoft = 0;
  int64_t apple = 0;
  int64_t oauthSameSite = 0;
};

struct ScoreContext {
  // --- stage 0: set-up -------------------------------------------------
  int64_t startMonoNanos = 0;
  std::string raw;                 // the URL exactly as received (the verdict's url)
  std::string trimmed;             // raw without surrounding white space
  std::optional<net::URL> parsed;  // absent when trimmed does not parse
  std::string host;                // parsed host without port, lower case; else empty
  bool isFileProtocol = false;
  std::string fileExtension;       // file pages only
  bool fileFolderTrusted = false;  // file pages only
  std::string etld1;
  ReasonSet tags;
  std::shared_ptr<const records::Policy> cfg;  // the request's policy copy
  FederatedBonus fb;

  // The page report, a private copy (stage 16 sets ScriptObfuscation on
  // it); absent when the request carried none.
  std::optional<records::PageSignals> sig;
  const records::PageSignals* report() const { return sig ? &*sig : nullptr; }
  bool hasReport() const { return sig.has_value(); }

  // --- running results -------------------------------------------------
  int64_t heur = 0;
  double pPhish = 0;
  int64_t final = 0;
  std::string decision;

  // Adds a tag unless it is empty.
  void addTag(std::string_view tag) {
    if (!tag.empty()) tags.Add(tag);
  }
  // The policy's page_penalties map.
  const std::map<std::string, int64_t>& penalties() const { return cfg->Heuristics.PagePenalties; }
  // heur += w, wrapping (weights come from the policy file).
  void addWeight(int64_t w);

  // --- stage 3: trusted context (filled there; read by stages 4-29) ----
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
  // The three grace tests, made by stage 3 for the request. Until then
  // (and without a page report) they withhold nothing.
  std::function<bool(std::string_view name, bool hasDeepFirstParty)> graceSuppressed =
      [](std::string_view, bool) { return false; };
  std::function<bool(std::string_view name)> cmsGraceSuppressed = [](std::string_view) {
    return false;
  };
  std::function<bool(std::string_view name)> commerceGraceSuppressed = [](std::string_view) {
    return false;
  };

  // --- stages 4-12: brand and login (read by stages 13-29) -------------
  bool isRestrictedBrandTld = false;
  bool isRestrictedBrandTldSafe = false;
  bool suppressImpersonationOnBrandTld = false;
  bool hasCoherentOidcAuth = false;
  bool hasCredentialVector = false;
  bool isAggregator = false;
  std::vector<std::string> aggregatorFamilies;

  // --- stages 13-20: script, evasion and frames (read by 21-24) --------
  bool hasFederatedSSO = false;

  // --- stages 21-24: credential, OTP, exfiltration, kits ---------------
  bool isDualFormPage = false;
  bool allOtpHitsWereHidden = false;
  bool hasMfaImageCorroboration = false;
  bool hasLegitSiteSignals = false;
  bool hasCrossDomainPwdForm = false;
  bool hasOtpMfaCorroboration = false;
};

// One step of the fixed order. Stages first..last are covered by fn.
struct PipelineStage {
  int first;
  int last;
  const char* name;
  bool needsReport;  // skipped as a whole without a page report
  void (*fn)(ScoreContext&);
};

// Stages 2 to 33, in the order they run.
std::span<const PipelineStage> pipelineStages();

// The classifier the pipeline calls in stage 32. The default (also after
// setClassifier(nullptr)) is urlmodel::model()->Proba. For tests.
using ClassifierFn = std::function<base::Result<double>(std::string_view url)>;
void setClassifier(ClassifierFn fn);
base::Result<double> classify(std::string_view url);

// --- stages owned by the frame (score.cpp) --------------------------------
void stageURLHeuristics(ScoreContext& c);         // 2
void stageURLOnlyChecks(ScoreContext& c);         // 30
void stageLocalFileSuppression(ScoreContext& c);  // 31
void stageClassifier(ScoreContext& c);            // 32
void stageBlendDecision(ScoreContext& c);         // 33

// --- page-heuristic stages, one function per stage or stage group ---------
// Trusted context (trusted_context.cpp).
void stageTrustedContext(ScoreContext& c);     // 3
void stageLegitimacyBonuses(ScoreContext& c);  // 25
// Brand and login (brand_login.cpp).
void stageBrandTldOidcContext(ScoreContext& c);    // 4
void stageOAuthOffIdP(ScoreContext& c);            // 5
void stageLoginUntrustedHost(ScoreContext& c);     // 6
void stageStaticCloudHosting(ScoreContext& c);     // 7
void stageCrossDomainFormAction(ScoreContext& c);  // 8
void stageBrandText(ScoreContext& c);              // 9
void stageBrandAssets(ScoreContext& c);            // 10
void stageDeepFirstParty(ScoreContext& c);         // 11
void stageLoginFrameOverlay(ScoreContext& c);      // 12
// Script, evasion and frames (script_evasion.cpp).
void stagePageFlags(ScoreContext& c);           // 13
void stageEvasion(ScoreContext& c);             // 14
void stageBase64Automation(ScoreContext& c);    // 15
void stageScriptObfuscation(ScoreContext& c);   // 16
void stageCloudflarePages(ScoreContext& c);     // 17
void stageFullViewportFrames(ScoreContext& c);  // 18
void stageShellKitsRewrites(ScoreContext& c);   // 19
void stageLocalFilePages(ScoreContext& c);      // 20
// Credential, OTP, exfiltration and kits (credential_kit.cpp).
void stageCredentialForms(ScoreContext& c);   // 21
void stageOneTimePasswords(ScoreContext& c);  // 22
void stageFieldNamesExfil(ScoreContext& c);   // 23
void stageKitsHiddenLogin(ScoreContext& c);   // 24
// Tiered families (threat_families.cpp, kit_tiers.cpp, payment_families.cpp).
void stageThreatFamilies(ScoreContext& c);   // 26-27
void stageKitInfraTiers(ScoreContext& c);    // 28
void stagePaymentFamilies(ScoreContext& c);  // 29

}  // namespace scoring
