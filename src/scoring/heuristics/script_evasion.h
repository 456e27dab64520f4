// Script, evasion and frame heuristics: page flags,
// anti-analysis and automation evidence, inline Base64 blobs, script
// obfuscation, Cloudflare-hosted login pages, full-viewport frames, iframe
// shell kits, document rewrites, character-code construction, captcha gates
// and pages opened from the local file system.
#pragma once

#include "scoring/frame.h"

namespace scoring {

// The values these stages record for later stages
// (c.values<ScriptEvasion>()).
struct ScriptEvasion {
  bool hasFederatedSSO = false;
};

void stagePageFlags(ScoreContext& c);
void stageEvasion(ScoreContext& c);
void stageBase64Automation(ScoreContext& c);
void stageScriptObfuscation(ScoreContext& c);
void stageCloudflarePages(ScoreContext& c);
void stageFullViewportFrames(ScoreContext& c);
void stageShellKitsRewrites(ScoreContext& c);
void stageLocalFilePages(ScoreContext& c);

}  // namespace scoring
