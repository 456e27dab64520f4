#include "enterprise/siem/redaction.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/json/read.h"
#include "base/json/write.h"
#include "base/log.h"

namespace enterprise {

namespace {

using base::json::Value;

constexpr std::array<std::string_view, 9> kPIIKeyDenylist = {
    "routing", "routingnumber", "abarouting", "account",     "accountnumber",
    "acct",    "acctnumber",    "iban",       "bankaccount",
};

// Deletes the bank keys of one object, logging each under `path`.
bool redactMembers(Value& v, const std::string& path) {
  bool stripped = false;
  auto& members = v.object();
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
  return stripped;
}

// Redacts without recursion (events may nest deeply): a stack of the open
// objects and arrays with the next child to visit, and one path text that
// grows and shrinks with it, so that the walk is linear in the document.
// Log lines come in document order.
bool redact(Value& root, std::string_view rootPath) {
  struct frame {
    Value* v;
    size_t next;
    size_t pathLen;
  };
  bool stripped = false;
  std::string path(rootPath);
  std::vector<frame> stack;
  auto enter = [&](Value* v) {
    if (v->isObject()) {
      stripped |= redactMembers(*v, path);
      stack.push_back(frame{v, 0, path.size()});
    } else if (v->isArray()) {
      // An index follows its key directly: "items[2].iban".
      if (!path.empty() && path.back() == '.') path.pop_back();
      stack.push_back(frame{v, 0, path.size()});
    }
  };
  enter(&root);
  while (!stack.empty()) {
    frame& f = stack.back();
    path.resize(f.pathLen);
    Value* child = nullptr;
    if (f.v->isObject()) {
      auto& members = f.v->object();
      if (f.next < members.size()) {
        auto& m = members[f.next++];
        path += m.first;
        path += '.';
        child = &m.second;
      }
    } else {
      auto& elems = f.v->array();
      if (f.next < elems.size()) {
        base::appendFormat(path, "[%d].", f.next);
        child = &elems[f.next++];
      }
    }
    if (child == nullptr) {
      stack.pop_back();
    } else {
      enter(child);
    }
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
