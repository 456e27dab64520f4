// Redaction of secrets in URLs before they reach the log.
//
// What is hidden, in every URL:
// - the userinfo, user name and password alike: "https://u:pw@host/" is
//   written "https://xxxxx@host/";
// - the value of each secret query or fragment parameter, written
//   "REDACTED" (see isSecretParameterName);
// - the same inside a parameter value that holds URLs of its own once
//   percent-decoded (a redirect target, a search phrase that quotes a
//   link): their secrets are cut out of the encoded text, the rest is kept
//   byte for byte.
// Everything else is kept as written; text that is not a well-formed URL is
// treated as far as its shape allows.
#pragma once

#include <string>
#include <string_view>

namespace net {

// Whether a query parameter's value is a secret, by its name (as written;
// it is percent-decoded first). The name is split into words at "_", "-"
// and "." and where a lower-case letter is followed by an upper-case one;
// it is secret when one of its words, ignoring ASCII case, is token,
// secret, password, passwd, pwd, key, apikey, sig, signature, code, auth,
// session, credential or credentials, or when the whole name is
// access_token, id_token, refresh_token, code, client_secret, password,
// token or sig. So "api_key", "accessToken" and "X-Amz-Signature" are
// secret; "keyword", "monkey", "zipcode", "author" and "unicode" are not.
bool isSecretParameterName(std::string_view name);

// `text` taken as one URL, redacted.
std::string redactURL(std::string_view text);

// Every URL in free text ("scheme://..." up to a blank, a control byte, an
// unescaped double quote, "<" or ">") redacted: an error that quotes its
// request URL, a command line.
std::string redactURLsInText(std::string_view text);

}  // namespace net
