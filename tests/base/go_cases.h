// Reads the Go runtime's answers from testdata/go (see gen.go there): one
// case a line, tab-separated fields, strings written as Go's %q.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/strings.h"

namespace gocases {

// Go's strconv.Unquote for the double-quoted forms %q writes.
inline std::string unquote(const std::string& q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"')
    throw std::runtime_error("not quoted: " + q);
  std::string out;
  auto hex = [&](size_t& i, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
      char c = q[++i];
      v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  };
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    char c = q[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    switch (char e = q[++i]) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'x':
        out.push_back(static_cast<char>(hex(i, 2)));
        break;
      case 'u':
        base::appendRune(out, hex(i, 4));
        break;
      case 'U':
        base::appendRune(out, hex(i, 8));
        break;
      default:
        out.push_back(e);
        break;  // \\ \" \'
    }
  }
  return out;
}

inline std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, '\t')) f.push_back(cur);
  if (!line.empty() && line.back() == '\t') f.emplace_back();
  return f;
}

inline std::string dataPath(const std::string& name) {
  return std::string(PELAGRIN_TESTDATA_DIR) + "/go/" + name;
}

// Every line of `file` (cases.txt, or another table under testdata/go)
// whose first field is `kind`, without that field.
inline std::vector<std::vector<std::string>> cases(const std::string& kind,
                                                   const std::string& file = "cases.txt") {
  std::ifstream in(dataPath(file));
  if (!in) throw std::runtime_error("missing " + dataPath(file));
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    auto f = splitTabs(line);
    if (f.empty() || f[0] != kind) continue;
    f.erase(f.begin());
    out.push_back(std::move(f));
  }
  return out;
}

// One run of runes.txt: start..end every `stride` runes, each with `delta`.
struct RuneRun {
  char32_t start, end;
  int stride;
  long delta;
};

inline std::map<std::string, std::vector<RuneRun>> runeRuns() {
  std::ifstream in(dataPath("runes.txt"));
  if (!in) throw std::runtime_error("missing " + dataPath("runes.txt"));
  std::map<std::string, std::vector<RuneRun>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string kind;
    unsigned long a = 0, b = 0;
    int stride = 0;
    long delta = 0;
    ls >> kind >> std::hex >> a >> b >> std::dec >> stride >> delta;
    out[kind].push_back(
        {static_cast<char32_t>(a), static_cast<char32_t>(b), stride == 0 ? 1 : stride, delta});
  }
  return out;
}

// The per-rune value a table gives (0 when the rune is in no run).
inline std::vector<long> expand(const std::vector<RuneRun>& runs) {
  std::vector<long> v(0x110000, 0);
  for (const auto& r : runs) {
    for (char32_t c = r.start; c <= r.end; c += static_cast<char32_t>(r.stride)) v[c] = r.delta;
  }
  return v;
}

}  // namespace gocases
