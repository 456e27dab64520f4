// Script, evasion and frame heuristics (stages 13 to 20).
//
// Empty steps of the fixed order; their heuristics are added here.
#include "scoring/heuristics/script_evasion.h"

namespace scoring {

void stagePageFlags(ScoreContext& /*c*/) {}
void stageEvasion(ScoreContext& /*c*/) {}
void stageBase64Automation(ScoreContext& /*c*/) {}
void stageScriptObfuscation(ScoreContext& /*c*/) {}
void stageCloudflarePages(ScoreContext& /*c*/) {}
void stageFullViewportFrames(ScoreContext& /*c*/) {}
void stageShellKitsRewrites(ScoreContext& /*c*/) {}
void stageLocalFilePages(ScoreContext& /*c*/) {}

}  // namespace scoring
