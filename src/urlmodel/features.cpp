#include "urlmodel/features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "net/url.h"

namespace urlmodel {
namespace {

constexpr std::array<std::string_view, 18> kAbusedTLDs = {
    "top",  "xyz", "zip", "click", "lol",  "monster", "quest", "support", "work",
    "rest", "kim", "cfd", "info",  "link", "co",      "buzz",  "shop",    "site",
};

constexpr std::array<std::string_view, 9> kKeywords = {
    "login", "signin", "account", "verify", "secure", "sso", "invoice", "track", "billing",
};

constexpr int kEditDistanceCap = 10;

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = s.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t done = 0;
  for (; pos != std::string::npos; pos = s.find(from, done)) {
    out.append(s, done, pos - done).append(to);
    done = pos + from.size();
  }
  out.append(s, done, std::string::npos);
  s = std::move(out);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t countDigits(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), isDigit));
}

// log2 as the Go runtime computes it, so that the entropy features keep the
// values the models were trained with: exact for powers of two, otherwise
// log(frac)/ln2 + exp.
double log2Go(double x) {
  int exp = 0;
  const double frac = std::frexp(x, &exp);
  if (frac == 0.5) return static_cast<double>(exp - 1);
  return std::log(frac) * 1.442695040888963407359924681001892137 + static_cast<double>(exp);
}

}  // namespace

std::string normalizeURL(std::string_view u) {
  std::string s(base::trimSpace(u));
  replaceAll(s, "[.]", ".");
  replaceAll(s, "(.)", ".");
  replaceAll(s, "{.}", ".");
  return s;
}

HostPath hostAndPath(std::string_view raw) {
  auto u = net::parseURL(normalizeURL(raw));
  if (!u) return {};
  return {base::toLower(u->hostname()), u->escapedPath()};
}

double entropy(std::string_view s) {
  if (s.empty()) return 0;
  // Summed in order of code point, so the sum is the same on every run:
  // ASCII from a table, then the rest from an ordered map.
  std::array<size_t, 0x80> ascii{};
  std::map<char32_t, size_t> others;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++ascii[b];
      ++i;
      continue;
    }
    size_t width = 1;
    ++others[base::decodeRune(s, i, width)];
    i += width;
  }
  const double total = static_cast<double>(s.size());
  double h = 0;
  auto add = [&](size_t c) {
    const double p = static_cast<double>(c) / total;
    h -= p * log2Go(p);
  };
  for (size_t c : ascii) {
    if (c != 0) add(c);
  }
  for (const auto& [r, c] : others) add(c);
  return h;
}

std::string_view tldOf(std::string_view host) {
  const size_t dot = host.rfind('.');
  if (dot == std::string_view::npos) return {};
  return host.substr(dot + 1);
}

bool hasKeyword(std::string_view u) {
  const std::string lower = base::toLower(u);
  return std::any_of(kKeywords.begin(), kKeywords.end(),
                     [&](std::string_view k) { return lower.find(k) != std::string::npos; });
}

int levenshtein(std::string_view a, std::string_view b) {
  const std::string la = base::toLower(a);
  const std::string lb = base::toLower(b);
  std::vector<int> row(lb.size() + 1);
  for (size_t j = 0; j <= lb.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= la.size(); ++i) {
    int diag = row[0];  // row[i-1][j-1]
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= lb.size(); ++j) {
      const int up = row[j];
      const int cost = la[i - 1] == lb[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
      diag = up;
    }
  }
  return row[lb.size()];
}

bool isDottedQuad(std::string_view host) {
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= host.size() || host[i] != '.') return false;
      ++i;
    }
    size_t n = 0;
    while (i < host.size() && isDigit(host[i]) && n < 4) {
      ++i;
      ++n;
    }
    if (n == 0 || n > 3) return false;
  }
  return i == host.size();
}

bool isAbusedTLD(std::string_view tld) {
  return std::find(kAbusedTLDs.begin(), kAbusedTLDs.end(), tld) != kAbusedTLDs.end();
}

Features Featurize(std::string_view raw) {
  const std::string u = normalizeURL(raw);
  const HostPath hp = hostAndPath(u);
  const std::string& host = hp.host;
  const std::string& path = hp.path;

  // An edit distance is at least the difference of the two lengths (after
  // lower-casing, which levenshtein does first), so a brand host whose length
  // is that far from the host's cannot lower edMin: skip it. The result is
  // the same; a long host no longer costs its length times every brand.
  int edMin = kEditDistanceCap;
  const bool asciiHost =
      std::all_of(host.begin(), host.end(), [](char ch) { return (ch & 0x80) == 0; });
  const size_t lowerHostSize = asciiHost ? host.size() : base::toLower(host).size();
  for (std::string_view brand : kBrandHosts) {
    const size_t gap =
        lowerHostSize > brand.size() ? lowerHostSize - brand.size() : brand.size() - lowerHostSize;
    if (gap >= static_cast<size_t>(edMin)) continue;
    edMin = std::min(edMin, levenshtein(host, brand));
  }

  const size_t hostDigits = countDigits(host);
  Features f{};
  f[0] = static_cast<float>(u.size());
  f[1] = static_cast<float>(host.size());
  f[2] = static_cast<float>(path.size());
  f[3] = static_cast<float>(std::count(host.begin(), host.end(), '.'));
  f[4] = static_cast<float>(countDigits(u));
  f[5] = host.empty() ? 0.0f : static_cast<float>(hostDigits) / static_cast<float>(host.size());
  f[6] = host.find("xn--") != std::string::npos ? 1.0f : 0.0f;
  f[7] = isDottedQuad(host) ? 1.0f : 0.0f;
  f[8] = static_cast<float>(entropy(host));
  f[9] = static_cast<float>(entropy(path));
  f[10] = hasKeyword(u) ? 1.0f : 0.0f;
  f[11] = isAbusedTLD(tldOf(host)) ? 1.0f : 0.0f;
  f[12] = static_cast<float>(edMin);
  f[13] = edMin <= 3 ? 1.0f : 0.0f;
  return f;
}

}  // namespace urlmodel
