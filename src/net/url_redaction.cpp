#include "net/url_redaction.h"

#include <array>

#include "base/strings.h"

namespace net {

namespace {

constexpr std::array<std::string_view, 8> kSecretParams = {
    "access_token",  "id_token", "refresh_token", "code",
    "client_secret", "password", "token",         "sig",
};

// Query-style decoding of a parameter name: "+" is a blank, "%XX" a byte;
// a malformed escape is kept as written.
std::string decodeName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && base::hexDigitValue(s[i + 1]) >= 0 &&
               base::hexDigitValue(s[i + 2]) >= 0) {
      out.push_back(
          static_cast<char>(base::hexDigitValue(s[i + 1]) * 16 + base::hexDigitValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool isSecretName(std::string_view rawName) {
  const std::string name = base::toLowerASCII(decodeName(rawName));
  for (auto secret : kSecretParams) {
    if (name == secret) return true;
  }
  return false;
}

// Appends the "&"-separated parameters of s with secret values redacted.
void appendParams(std::string& out, std::string_view s) {
  size_t start = 0;
  while (true) {
    const size_t amp = s.find('&', start);
    const std::string_view piece =
        s.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos && eq + 1 < piece.size() &&
        isSecretName(piece.substr(0, eq))) {
      out.append(piece.substr(0, eq + 1));
      out.append("REDACTED");
    } else {
      out.append(piece);
    }
    if (amp == std::string_view::npos) break;
    out.push_back('&');
    start = amp + 1;
  }
}

// The length of a leading scheme followed by ":" (0 when there is none).
size_t schemeLength(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alpha) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    return (c == ':' && i > 0) ? i : 0;
  }
  return 0;
}

std::string redact(std::string_view text, bool password) {
  std::string out;
  out.reserve(text.size() + 16);

  // Split off the fragment, then the query.
  std::string_view rest = text;
  std::string_view fragment;
  bool hasFragment = false;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    hasFragment = true;
  }
  std::string_view query;
  bool hasQuery = false;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
    hasQuery = true;
  }

  // Userinfo: "scheme://user:password@host/..." or "//user:password@host".
  size_t authStart = std::string_view::npos;
  const size_t scheme = schemeLength(rest);
  const size_t afterScheme = scheme > 0 ? scheme + 1 : 0;
  if (rest.substr(afterScheme).starts_with("//")) authStart = afterScheme + 2;
  if (password && authStart != std::string_view::npos) {
    const size_t slash = rest.find('/', authStart);
    const std::string_view authority = rest.substr(
        authStart, slash == std::string_view::npos ? std::string_view::npos : slash - authStart);
    const size_t at = authority.rfind('@');
    const size_t colon =
        at == std::string_view::npos ? std::string_view::npos : authority.substr(0, at).find(':');
    if (colon != std::string_view::npos) {
      out.append(rest.substr(0, authStart + colon + 1));
      out.append("xxxxx");
      out.append(rest.substr(authStart + at));
    } else {
      out.append(rest);
    }
  } else {
    out.append(rest);
  }

  if (hasQuery) {
    out.push_back('?');
    appendParams(out, query);
  }
  if (hasFragment) {
    out.push_back('#');
    // A fragment route such as "#/callback?access_token=..." carries its
    // parameters after its own "?".
    if (size_t q = fragment.find('?'); q != std::string_view::npos) {
      out.append(fragment.substr(0, q + 1));
      appendParams(out, fragment.substr(q + 1));
    } else {
      appendParams(out, fragment);
    }
  }
  return out;
}

}  // namespace

std::string redactURL(std::string_view text) { return redact(text, true); }

std::string redactURLParameters(std::string_view text) { return redact(text, false); }

}  // namespace net
