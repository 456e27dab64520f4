// Credential, OTP, exfiltration and kit heuristics (stages 21 to 24).
//
// Empty steps of the fixed order; their heuristics are added here.
#include "scoring/heuristics/credential_kit.h"

namespace scoring {

void stageCredentialForms(ScoreContext& /*c*/) {}
void stageOneTimePasswords(ScoreContext& /*c*/) {}
void stageFieldNamesExfil(ScoreContext& /*c*/) {}
void stageKitsHiddenLogin(ScoreContext& /*c*/) {}

}  // namespace scoring
