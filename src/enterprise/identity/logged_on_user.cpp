#include "enterprise/identity/logged_on_user.h"

#include "enterprise/identity/quser.h"
#include "enterprise/identity/sessions.h"

namespace enterprise {

base::Result<std::string> detectLoggedOnUser() {
  auto wts = detectViaWTS();
  if (wts && !wts->empty()) return wts;
  return detectViaQuser();
}

}  // namespace enterprise
