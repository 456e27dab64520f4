// Credential, OTP, exfiltration and kit heuristics (stages 21 to 24).
#pragma once

#include "scoring/frame.h"

namespace scoring {

// The values stages 21 to 24 record for later stages
// (c.values<CredentialKit>()).
struct CredentialKit {
  bool isDualFormPage = false;
  bool allOtpHitsWereHidden = false;
  bool hasMfaImageCorroboration = false;
  bool hasLegitSiteSignals = false;
  bool hasCrossDomainPwdForm = false;
  bool hasOtpMfaCorroboration = false;
};

void stageCredentialForms(ScoreContext& c);   // 21
void stageOneTimePasswords(ScoreContext& c);  // 22
void stageFieldNamesExfil(ScoreContext& c);   // 23
void stageKitsHiddenLogin(ScoreContext& c);   // 24

}  // namespace scoring
