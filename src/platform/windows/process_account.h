// The account that runs the process: its user SID, as its token names it.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/windows/win32.h"

namespace platform::win {

// The TOKEN_USER record of `token` (TOKEN_QUERY access), in a buffer of its
// own size. Errors: "GetTokenInformation(TokenUser): CAUSE".
base::Result<std::vector<BYTE>> tokenUserRecord(HANDLE token);

// The user SID of the process's own token in its string form.
base::Result<std::wstring> processUserSid();

// The SID at `sid` in its string form ("S-1-5-21-..."). Errors:
// "ConvertSidToStringSidW failed: CAUSE", "ConvertSidToStringSidW returned
// nil".
base::Result<std::wstring> sidString(PSID sid);

}  // namespace platform::win
