// The fixed order of the scoring stages: one row per stage or stage group
// (name, whether it needs a page report, the function). A new heuristic
// family adds its files under heuristics/ and one row here.
#include "scoring/frame.h"
#include "scoring/heuristics/brand_login.h"
#include "scoring/heuristics/credential_kit.h"
#include "scoring/heuristics/kit_tiers.h"
#include "scoring/heuristics/payment_families.h"
#include "scoring/heuristics/script_evasion.h"
#include "scoring/heuristics/threat_families.h"
#include "scoring/heuristics/trusted_context.h"
#include "scoring/url_stages.h"

namespace scoring {

namespace {

// Rows run in ascending order of their leading number pair, from 2 to 34; only the threat-family
// row spans two numbers (26 to 27). The flag is false for the first row and the last five, so
// those run without a page report, and the closing row has no function.
constexpr PipelineStage kStages[] = {
    {2, 2, "heuristic score default, non-login bonus, long URL", false, stageURLHeuristics},
    {3, 3, "trusted context", true, stageTrustedContext},
    {4, 4, "restricted brand TLD context, OIDC protocol context", true, stageBrandTldOidcContext},
    {5, 5, "OAuth parameters off the identity provider", true, stageOAuthOffIdP},
    {6, 6, "login on an untrusted host", true, stageLoginUntrustedHost},
    {7, 7, "static cloud hosting", true, stageStaticCloudHosting},
    {8, 8, "cross-domain form action", true, stageCrossDomainFormAction},
    {9, 9, "brand text and brand aggregator", true, stageBrandText},
    {10, 10, "brand assets", true, stageBrandAssets},
    {11, 11, "deep first-party assets, site brand cluster", true, stageDeepFirstParty},
    {12, 12, "login frame, overlay, brand impersonation, login aggregator", true,
     stageLoginFrameOverlay},
    {13, 13, "page flags", true, stagePageFlags},
    {14, 14, "evasion", true, stageEvasion},
    {15, 15, "Base64 blobs, automation", true, stageBase64Automation},
    {16, 16, "script and atob obfuscation", true, stageScriptObfuscation},
    {17, 17, "Cloudflare-hosted pages", true, stageCloudflarePages},
    {18, 18, "full-viewport frames", true, stageFullViewportFrames},
    {19, 19, "iframe shell kits, document rewrites, character-code construction, captcha gates",
     true, stageShellKitsRewrites},
    {20, 20, "local file pages", true, stageLocalFilePages},
    {21, 21, "credential forms, Microsoft look-alikes", true, stageCredentialForms},
    {22, 22, "one-time-password pages", true, stageOneTimePasswords},
    {23, 23, "field names, exfiltration", true, stageFieldNamesExfil},
    {24, 24,
     "kits, text obfuscation, MFA impersonation, hidden login, GitHub-hosted script, "
     "browser-in-the-browser",
     true, stageKitsHiddenLogin},
    {25, 25, "legitimacy bonuses", true, stageLegitimacyBonuses},
    {26, 27, "tiered threat families", true, stageThreatFamilies},
    {28, 28, "tiered kit, infrastructure and evasion families", true, stageKitInfraTiers},
    {29, 29, "payment, device-code, government and malvertising families", true,
     stagePaymentFamilies},
    {30, 30, "script extension, OAuth without a page report, punycode", false, stageURLOnlyChecks},
    {31, 31, "local-file suppression", false, stageLocalFileSuppression},
    {32, 32, "URL classifier and its softening", false, stageClassifier},
    {33, 33, "blend and decision", false, stageBlendDecision},
    // The verdict and log line are the frame's own end.
    {34, 34, "verdict and score log line", false, nullptr},
};

}  // namespace

// The span covers a static array, so callers can keep it for the whole run; its order is the order
// in which the stages run.
std::span<const PipelineStage> pipelineStages() { return kStages; }

}  // namespace scoring
