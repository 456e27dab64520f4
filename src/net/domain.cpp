/*
 * Finds a host's registrable domain from libpsl's built-in list, after dropping one trailing dot
 * and lower-casing.
 */
#include "net/domain.h"

#include <libpsl.h>

#include "base/strings.h"

namespace net {

std::string etldPlusOne(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string domain = base::toLower(host);
  // Empty labels have no registrable domain (Go's publicsuffix refuses them).
  if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string::npos) {
    return domain;
  }
  // Without a built-in list the lower-cased host is returned.
  const psl_ctx_t* psl = psl_builtin();
  if (psl == nullptr) return domain;
  const char* reg = psl_registrable_domain(psl, domain.c_str());
  // A null or empty answer also returns the lower-cased host.
  if (reg == nullptr || *reg == '\0') return domain;
  return base::toLower(reg);
}

}  // namespace net
