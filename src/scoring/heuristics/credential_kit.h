// Credential, OTP, exfiltration and kit heuristics: the credential-form,
// one-time-password, field-name and kit stages.
#pragma once

#include "scoring/frame.h"

namespace scoring {

// The values these stages record for later stages
// (c.values<CredentialKit>()).
struct CredentialKit {
  bool isDualFormPage = false;
  bool allOtpHitsWereHidden = false;
  bool hasMfaImageCorroboration = false;
  bool hasLegitSiteSignals = false;
  bool hasCrossDomainPwdForm = false;
  bool hasOtpMfaCorroboration = false;
};

void stageCredentialForms(ScoreContext& c);
void stageOneTimePasswords(ScoreContext& c);
void stageFieldNamesExfil(ScoreContext& c);
void stageKitsHiddenLogin(ScoreContext& c);

}  // namespace scoring
