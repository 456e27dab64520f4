// Redaction of secrets in URLs before they reach the log.
#pragma once

#include <string>
#include <string_view>

namespace net {

// redactURL returns text with the password of the URL's userinfo replaced by
// "xxxxx" and the values of the query and fragment parameters access_token,
// id_token, refresh_token, code, client_secret, password, token and sig
// (names compared after percent-decoding, ignoring ASCII case) replaced by
// "REDACTED". Everything else is kept byte for byte; text that is not a
// well-formed URL is treated as far as its shape allows.
std::string redactURL(std::string_view text);

// redactURLParameters redacts the query and fragment parameters as redactURL
// does and keeps the userinfo as written: for texts that show a password
// their own way, such as the HTTP client's errors ("user:***@").
std::string redactURLParameters(std::string_view text);

}  // namespace net
