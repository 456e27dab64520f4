#include "net/url_redaction.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/strings.h"

namespace net {

namespace {

constexpr std::string_view kHidden = "REDACTED";
constexpr std::string_view kUserinfoHidden = "xxxxx";
// How deep URLs inside parameter values inside URLs are followed.
constexpr int kMaxNesting = 4;

constexpr std::array<std::string_view, 14> kSecretWords = {
    "token", "secret",    "password", "passwd", "pwd",     "key",        "apikey",
    "sig",   "signature", "code",     "auth",   "session", "credential", "credentials",
};
constexpr std::array<std::string_view, 8> kSecretNames = {
    "access_token",  "id_token", "refresh_token", "code",
    "client_secret", "password", "token",         "sig",
};

// One stretch of the text to write as `with`.
struct Cut {
  size_t begin;
  size_t end;
  std::string_view with;
};
using Cuts = std::vector<Cut>;

// Query-style decoding: "+" is a blank, "%XX" a byte; a malformed escape is
// kept as written. With `from`, from[i] is where the decoded byte i begins
// in `s`, and from[size] is s.size().
std::string decodeQuery(std::string_view s, std::vector<size_t>* from) {
  std::string out;
  out.reserve(s.size());
  if (from != nullptr) {
    from->clear();
    from->reserve(s.size() + 1);
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (from != nullptr) from->push_back(i);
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
  if (from != nullptr) from->push_back(s.size());
  return out;
}

bool isLowerASCII(char c) { return c >= 'a' && c <= 'z'; }
bool isUpperASCII(char c) { return c >= 'A' && c <= 'Z'; }
bool isAlphaASCII(char c) { return isLowerASCII(c) || isUpperASCII(c); }

bool isSecretWord(std::string_view lowerWord) {
  return std::find(kSecretWords.begin(), kSecretWords.end(), lowerWord) != kSecretWords.end();
}

void paramCuts(std::string_view s, size_t at, Cuts& cuts, int depth);

// The end of a URL that begins in free text before `i`. Inside a decoded
// parameter value a blank does not end it: a "+" there may have been a
// blank inside the nested URL, and cutting too much is the safe side.
size_t urlEnd(std::string_view s, size_t i, bool blankEnds) {
  size_t backslashes = 0;
  for (; i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7f || b == '<' || b == '>' || (b == ' ' && blankEnds)) break;
    if (b == '"' && backslashes % 2 == 0) break;
    backslashes = b == '\\' ? backslashes + 1 : 0;
  }
  return i;
}

// The length of a leading scheme followed by ":" (0 when there is none).
size_t schemeLength(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isAlphaASCII(c)) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    return (c == ':' && i > 0) ? i : 0;
  }
  return 0;
}

bool isSchemeChar(char c) {
  return isAlphaASCII(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The cuts of `s` taken as one URL; `at` is where s begins in the text the
// cuts are for.
void urlCuts(std::string_view s, size_t at, Cuts& cuts, int depth) {
  const size_t hash = s.find('#');
  const std::string_view beforeHash = s.substr(0, hash);
  const size_t q = beforeHash.find('?');
  const std::string_view rest = beforeHash.substr(0, q);

  // Userinfo: "scheme://userinfo@host/..." or "//userinfo@host".
  const size_t scheme = schemeLength(rest);
  const size_t afterScheme = scheme > 0 ? scheme + 1 : 0;
  if (rest.substr(afterScheme).starts_with("//")) {
    const size_t authStart = afterScheme + 2;
    const size_t slash = rest.find('/', authStart);
    const std::string_view authority = rest.substr(
        authStart, slash == std::string_view::npos ? std::string_view::npos : slash - authStart);
    const size_t atSign = authority.rfind('@');
    if (atSign != std::string_view::npos && atSign > 0) {
      cuts.push_back({at + authStart, at + authStart + atSign, kUserinfoHidden});
    }
  }

  if (q != std::string_view::npos) paramCuts(beforeHash.substr(q + 1), at + q + 1, cuts, depth);
  if (hash != std::string_view::npos) {
    // A fragment route such as "#/callback?access_token=..." carries its
    // parameters after its own "?".
    const std::string_view fragment = s.substr(hash + 1);
    const size_t fq = fragment.find('?');
    if (fq != std::string_view::npos) {
      paramCuts(fragment.substr(fq + 1), at + hash + 1 + fq + 1, cuts, depth);
    } else {
      paramCuts(fragment, at + hash + 1, cuts, depth);
    }
  }
}

// The cuts of every URL in free text (depth 0) or in a decoded value.
void textCuts(std::string_view s, size_t at, Cuts& cuts, int depth) {
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t sep = s.find("://", pos);
    if (sep == std::string_view::npos) return;
    size_t begin = sep;
    while (begin > pos && isSchemeChar(s[begin - 1])) --begin;
    while (begin < sep && !isAlphaASCII(s[begin])) ++begin;
    const size_t end = urlEnd(s, sep + 3, depth == 0);
    if (begin < sep) urlCuts(s.substr(begin, end - begin), at + begin, cuts, depth);
    pos = std::max(end, sep + 3);
  }
}

// A parameter value that is not itself secret may hold URLs once decoded.
void nestedCuts(std::string_view value, size_t at, Cuts& cuts, int depth) {
  if (depth >= kMaxNesting) return;
  if (value.find('%') == std::string_view::npos && value.find("://") == std::string_view::npos) {
    return;
  }
  std::vector<size_t> from;
  const std::string decoded = decodeQuery(value, &from);
  if (decoded.find("://") == std::string::npos) return;
  Cuts inner;
  textCuts(decoded, 0, inner, depth + 1);
  for (const Cut& c : inner) cuts.push_back({at + from[c.begin], at + from[c.end], c.with});
}

// The cuts of the "&"-separated parameters of s.
void paramCuts(std::string_view s, size_t at, Cuts& cuts, int depth) {
  size_t start = 0;
  while (true) {
    const size_t amp = s.find('&', start);
    const std::string_view piece =
        s.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos && eq + 1 < piece.size()) {
      const size_t valueAt = at + start + eq + 1;
      const std::string_view value = piece.substr(eq + 1);
      if (isSecretParameterName(piece.substr(0, eq))) {
        cuts.push_back({valueAt, valueAt + value.size(), kHidden});
      } else {
        nestedCuts(value, valueAt, cuts, depth);
      }
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
}

std::string applyCuts(std::string_view text, Cuts& cuts) {
  if (cuts.empty()) return std::string(text);
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const Cut& a, const Cut& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size() + 16);
  size_t pos = 0;
  for (const Cut& c : cuts) {
    if (c.begin < pos) continue;  // inside a stretch already cut
    out.append(text.substr(pos, c.begin - pos));
    out.append(c.with);
    pos = c.end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

bool isSecretParameterName(std::string_view rawName) {
  const std::string name = decodeQuery(rawName, nullptr);
  const std::string lower = base::toLowerASCII(name);
  if (std::find(kSecretNames.begin(), kSecretNames.end(), lower) != kSecretNames.end()) {
    return true;
  }
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '_' || name[i] == '-' || name[i] == '.') {
      if (isSecretWord(std::string_view(lower).substr(start, i - start))) return true;
      start = i + 1;
    } else if (i > start && isLowerASCII(name[i - 1]) && isUpperASCII(name[i])) {
      if (isSecretWord(std::string_view(lower).substr(start, i - start))) return true;
      start = i;
    }
  }
  return false;
}

std::string redactURL(std::string_view text) {
  Cuts cuts;
  urlCuts(text, 0, cuts, 0);
  return applyCuts(text, cuts);
}

std::string redactURLsInText(std::string_view text) {
  if (text.find("://") == std::string_view::npos) return std::string(text);
  Cuts cuts;
  textCuts(text, 0, cuts, 0);
  return applyCuts(text, cuts);
}

}  // namespace net
