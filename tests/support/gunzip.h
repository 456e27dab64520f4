// The whole uncompressed content of a gzip file (the test links ZLIB::ZLIB).
#pragma once

#include <zlib.h>

#include <string>

namespace testsupport {

// "<cannot open>" when the file cannot be opened.
inline std::string gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return "<cannot open>";
  std::string out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(f);
  return out;
}

}  // namespace testsupport
