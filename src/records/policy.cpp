#include "records/policy.h"

namespace records {

base::Result<Policy> decodePolicy(std::string_view text) {
  Policy p;
  auto r = base::json::decodeStrict(text, p);
  if (!r) return r.error();
  return p;
}

}  // namespace records
