/*
 * Reports the machine's host name and the login and full names of the account behind the effective
 * user ID, using gethostname and the reentrant password-database lookup.
 */
#include "platform/host_names.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/errno_text.h"
#include "base/format.h"

namespace platform {

namespace {

class LinuxHostNames final : public HostNames {
 public:
  base::Result<std::string> hostName() override {
    char buf[256] = {};
    // The buffer starts zeroed and one byte is held back, so the name stays NUL-terminated even
    // when it is truncated.
    if (::gethostname(buf, sizeof buf - 1) != 0) {
      return base::errorf("hostname: %s", base::errnoText(errno));
    }
    return std::string(buf);
  }

  base::Result<AccountNames> currentAccount() override {
    uid_t uid = ::geteuid();
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // getpwuid_r returns an error number instead of setting errno, and leaves found null when the
    // user has no entry; the two cases get separate errors.
    int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    if (rc != 0) return base::errorf("user: lookup userid %d: %s", static_cast<int64_t>(uid), base::errnoText(rc));
    if (found == nullptr) return base::errorf("user: unknown userid %d", static_cast<int64_t>(uid));
    AccountNames names;
    names.loginName = pw.pw_name ? pw.pw_name : "";
    // The full name is the first comma-separated field of the GECOS text.
    std::string gecos = pw.pw_gecos ? pw.pw_gecos : "";
    names.fullName = gecos.substr(0, gecos.find(','));
    return names;
  }
};

}  // namespace

HostNames& systemHostNames() {
  static LinuxHostNames names;
  return names;
}

}  // namespace platform
