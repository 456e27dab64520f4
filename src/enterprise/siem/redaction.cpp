#include "enterprise/siem/redaction.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/log.h"

namespace enterprise {

namespace {

using base::json::Value;

constexpr std::array<std::string_view, 9> kPIIKeyDenylist = {
    "routing", "routingnumber", "abarouting", "account",     "accountnumber",
    "acct",    "acctnumber",    "iban",       "bankaccount",
};

// Redacts without recursion (events may nest deeply): a stack of values
// with their paths, children pushed in reverse so that the log lines come
// in document order.
bool redact(Value& root, std::string_view rootPath) {
  bool stripped = false;
  std::vector<std::pair<Value*, std::string>> stack;
  stack.emplace_back(&root, std::string(rootPath));
  while (!stack.empty()) {
    auto [v, path] = std::move(stack.back());
    stack.pop_back();
    std::vector<std::pair<Value*, std::string>> children;
    if (v->isObject()) {
      auto& members = v->object();
      for (auto it = members.begin(); it != members.end();) {
        if (isPDFPIIKey(it->first)) {
          base::log::printf(
              "[SIEM][redactPDFPII] WARNING: stripped cleartext PII field %s%s from event payload "
              "(this indicates a code path that forgot to hash; please fix)",
              path, it->first);
          it = members.erase(it);
          stripped = true;
        } else {
          ++it;
        }
      }
      for (auto& [key, child] : members) children.emplace_back(&child, path + key + ".");
    } else if (v->isArray()) {
      // An index follows its key directly: "items[2].iban".
      std::string_view base = path;
      if (!base.empty() && base.back() == '.') base.remove_suffix(1);
      auto& elems = v->array();
      for (size_t i = 0; i < elems.size(); ++i) {
        children.emplace_back(&elems[i], base::format("%s[%d].", base, i));
      }
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  return stripped;
}

}  // namespace

bool isPDFPIIKey(std::string_view key) {
  std::string n;
  n.reserve(key.size());
  for (char c : key) {
    if (c == '-' || c == '_') continue;
    n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::find(kPIIKeyDenylist.begin(), kPIIKeyDenylist.end(), n) != kPIIKeyDenylist.end();
}

void redactPDFPIIRec(Value& v, std::string_view path) { redact(v, path); }
void redactPDFPII(Value& v) { redact(v, ""); }

std::string stripBankKeys(std::string_view body) {
  auto parsed = base::json::parse(body);
  if (!parsed) return std::string(body);
  Value v = std::move(*parsed);
  if (!redact(v, "")) return std::string(body);
  return base::json::write(v);
}

}  // namespace enterprise
