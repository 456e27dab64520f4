// Bank keys out of every event: a key that names a cleartext bank routing
// or account number is deleted, with its value, at any depth.
#pragma once

#include <string>
#include <string_view>

#include "base/json/value.h"

namespace enterprise {

// True for a key that names a cleartext bank routing or account number:
// with '-' and '_' deleted and ASCII capitals lowered, one of "routing",
// "routingnumber", "abarouting", "account", "accountnumber", "acct",
// "acctnumber", "iban", "bankaccount".
bool isPDFPIIKey(std::string_view key);
// Deletes every such key (with its value) at any depth of `v`, logging each
// with its path ("payment.routingNumber", "items[2].iban"). The walk keeps
// its own stack, so nesting depth costs heap, not thread stack.
void redactPDFPIIRec(base::json::Value& v, std::string_view path);
void redactPDFPII(base::json::Value& v);

// `body` with bank keys stripped from whatever JSON value it holds (arrays
// included); unchanged when it is not JSON or holds none.
std::string stripBankKeys(std::string_view body);

}  // namespace enterprise
