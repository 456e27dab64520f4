// The Go-generated expectation tables under testdata/: one case a line, a
// kind and tab-separated fields in hexadecimal, "-" for an empty field.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nettest {

using GoRow = std::vector<std::string>;

inline std::vector<GoRow> loadGoTable(const std::string& path) {
  std::ifstream in(path);
  std::vector<GoRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    GoRow fields;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) {
      std::string bytes;
      if (f != "-") {
        for (size_t i = 0; i + 1 < f.size(); i += 2) {
          bytes += static_cast<char>(std::stoi(f.substr(i, 2), nullptr, 16));
        }
      }
      fields.push_back(bytes);
    }
    rows.push_back(fields);
  }
  return rows;
}

// The rows of one kind in testdata/net/expected.txt, without the kind.
inline std::vector<GoRow> netRows(const std::string& kind) {
  static const auto all = loadGoTable(PELAGRIN_TESTDATA_DIR "/net/expected.txt");
  std::vector<GoRow> out;
  for (const auto& r : all) {
    if (!r.empty() && r[0] == kind) out.emplace_back(r.begin() + 1, r.end());
  }
  return out;
}

// Replaces every occurrence of `from` with `to`.
inline std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

}  // namespace nettest
