// Script, evasion and frame heuristics (stages 13 to 20): page flags,
// anti-analysis and automation evidence, inline Base64 blobs, script
// obfuscation, Cloudflare-hosted login pages, full-viewport frames, iframe
// shell kits, document rewrites, character-code construction, captcha gates
// and pages opened from the local file system.
#pragma once

#include "scoring/frame.h"

namespace scoring {

// The values stages 13 to 20 record for later stages
// (c.values<ScriptEvasion>()).
struct ScriptEvasion {
  bool hasFederatedSSO = false;
};

void stagePageFlags(ScoreContext& c);           // 13
void stageEvasion(ScoreContext& c);             // 14
void stageBase64Automation(ScoreContext& c);    // 15
void stageScriptObfuscation(ScoreContext& c);   // 16
void stageCloudflarePages(ScoreContext& c);     // 17
void stageFullViewportFrames(ScoreContext& c);  // 18
void stageShellKitsRewrites(ScoreContext& c);   // 19
void stageLocalFilePages(ScoreContext& c);      // 20

}  // namespace scoring
