// The system's session and logon records read into ours: pure functions
// over what the calls hand back, so that a test can build the records
// itself where the system (or wine) gives none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/logon_data.h"
#include "platform/sessions.h"
#include "platform/windows/win32.h"

namespace platform::win {

// The entries of an enumeration's array, in its order.
std::vector<SessionEntry> sessionEntries(const WTS_SESSION_INFOW* sessions, DWORD count);

// The three texts of a logon session's data: each its Length / 2 code
// units, empty for a length of 0 or no buffer.
LogonSessionTexts logonSessionTexts(const SECURITY_LOGON_SESSION_DATA& data);

// One call of the name translation: `buffer` null with `size` 0 for the
// probe; returns whether it succeeded, with the size in characters and the
// system's error code when it did not.
using TranslateNameCall = std::function<bool(char16_t* buffer, uint32_t& size, uint32_t& error)>;

// The principal name by the probe and the call with a buffer of the size it
// gave: the buffer as filled, not yet cut at a NUL. Errors, each with the
// system's text: kTranslateProbeFailed (the probe failed otherwise than for
// want of room), kTranslateZeroSize (it gave a size of 0), kTranslateFailed
// (the call with the buffer failed).
base::Result<std::u16string> principalNameByCalls(const TranslateNameCall& call);

}  // namespace platform::win
