/*
 * Finds the logged-on user by the session walk first. It falls back to quser when the walk fails
 * or yields an empty name.
 */
#include "enterprise/identity/logged_on_user.h"

#include "enterprise/identity/quser.h"
#include "enterprise/identity/sessions.h"

namespace enterprise {

base::Result<std::string> detectLoggedOnUser(const platform::Env& env) {
  auto wts = detectViaWTS(*env.sessions);
  if (wts && !wts->empty()) return wts;
  return detectViaQuser(*env.systemCommands);
}

}  // namespace enterprise
