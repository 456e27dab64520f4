// Compares the reader's verdicts and error texts with Go's over the
// inputs that go_syntax/gen.go writes (hex input, Unmarshal's answer,
// Decoder.Decode's answer); exits 1 on any difference.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/json/read.h"

// Turns each pair of hex digits into one byte; an odd trailing digit is dropped by the loop bound.
static std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: json_syntax_diff CASES.tsv\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::string line;
  long n = 0, bad = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string a, b, c;
    std::getline(ls, a, '\t');
    std::getline(ls, b, '\t');
    std::getline(ls, c, '\t');
    std::string text = unhex(a), wantU = unhex(b), wantS = unhex(c);
    auto u = base::json::parse(text);
    // Success is written as "ok", so both answers compare with the expected columns as plain
    // strings.
    std::string gotU = u.ok() ? "ok" : u.error().message();
    auto s = base::json::parseFirst(text);
    std::string gotS = s.ok() ? "ok" : s.error().message();
    n++;
    if (gotU != wantU || gotS != wantS) {
      // Only the first ten differing inputs are printed, shown by their hex text, but every
      // difference is counted.
      if (++bad <= 10)
        std::cout << a << "\n  unmarshal go=" << wantU << " ours=" << gotU
                  << "\n  decode go=" << wantS << " ours=" << gotS << "\n";
    }
  }
  std::cout << n << " inputs, " << bad << " differ\n";
  // The status is 1 when any input differed and 0 otherwise; 2 stays reserved for a wrong command
  // line.
  return bad != 0;
}
