// Translation of a down-level account name ("DOMAIN\user") into the user's
// principal name, by the security support provider's name translation.
//
// Linux has none: every translation fails with "not available on this
// platform" (as a failed probe).
#pragma once

#include <string>

#include "base/result.h"

namespace platform {

// NameTranslation::toPrincipalName fails with one condition per step that
// failed (base::Code::kTranslateProbeFailed, kTranslateZeroSize,
// kTranslateFailed); the error's message is the system's error text.

class NameTranslation {
 public:
  virtual ~NameTranslation() = default;
  // From the SAM-compatible form to the user principal name: the probe and
  // the call with a buffer of the size in characters it gave. The answer is
  // the buffer as filled, not yet cut at a NUL.
  virtual base::Result<std::u16string> toPrincipalName(const std::u16string& samName) = 0;
};

// This machine's.
NameTranslation& systemNameTranslation();

}  // namespace platform
