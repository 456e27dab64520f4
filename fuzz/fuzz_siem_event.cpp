// The "/siem/event" body: the category filter (with and without a list of
// categories), the bank-key redaction and the enrichment that make what
// goes to the SIEM.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/read.h"
#include "enterprise/context.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/events.h"
#include "enterprise/siem/filter.h"
#include "enterprise/siem/redaction.h"
#include "platform/env.h"
#include "records/policy_holder.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// No bank key left at any depth.
bool clean(const base::json::Value& root) {
  std::vector<const base::json::Value*> todo{&root};
  while (!todo.empty()) {
    const base::json::Value* v = todo.back();
    todo.pop_back();
    if (v->isObject()) {
      for (const auto& m : v->object()) {
        if (enterprise::isPDFPIIKey(m.first)) return false;
        todo.push_back(&m.second);
      }
    } else if (v->isArray()) {
      for (const auto& e : v->array()) todo.push_back(&e);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  static const records::policyHolder pol{base::systemClock()};
  enterprise::Context cx(platform::systemEnv(), enterprise::Options{}, pol);
  enterprise::SIEMConfig cfg;
  cx.siem.set(cfg);
  require(enterprise::shouldForwardEvent(cx, body));  // no list: everything passes
  cfg.Events = std::vector<std::string>{"block", "info_stealer", "content_block"};
  cx.siem.set(cfg);
  (void)enterprise::shouldForwardEvent(cx, body);
  cx.siem.set(enterprise::SIEMConfig{});

  std::string out = enterprise::eventBodyForSIEM(cx, body);
  // What is sent never carries a bank key, whatever JSON the body held.
  if (auto sent = base::json::parse(out); sent.ok()) {
    if (auto g = base::json::generic(*sent); g.ok()) require(clean(*g));
  }
  // An event that enriches is an object without bank keys.
  if (auto enriched = enterprise::enrichEvent(cx, body); enriched.ok()) {
    auto back = base::json::parse(*enriched);
    require(back.ok() && back->isObject());
    auto g = base::json::generic(*back);
    require(g.ok() && clean(*g));
  }
  (void)enterprise::stripBankKeys(body);
  return 0;
}
