#include "pdf/extract/uri.h"

#include <set>
#include <utility>

#include "base/strings.h"
#include "pdf/parse/raw_pattern.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

namespace {

const RawPattern reURIMarker(R"(/URI\s*\()");

bool contains(std::string_view s, std::string_view sub) {
  return s.find(sub) != std::string_view::npos;
}

}  // namespace

std::string inflateZlibURI(std::string_view b) { return inflateCapped(b, kURIInflateCap); }

std::string readPDFLiteralStringURI(std::string_view b) {
  std::string out;
  if (b.empty() || b[0] != '(') return out;
  int depth = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    char c = b[i];
    if (c == '\\' && i + 1 < b.size()) {
      out.push_back(b[++i]);
      continue;
    }
    if (c == '(') {
      if (depth++ == 0) continue;
    } else if (c == ')') {
      if (depth == 1) break;
      --depth;
    }
    out.push_back(c);
    if (out.size() > kURIByteCap) break;
  }
  return out;
}

Extracted<std::vector<URIEntry>> runURIExtraction(std::string_view doc, const Deadline& deadline) {
  ScanText scan;
  if (!contains(doc, "/URI") && !contains(doc, "stream")) return {};
  return urisFromScanText(doc, scan.get(doc, deadline));
}

Extracted<std::vector<URIEntry>> urisFromScanText(std::string_view doc, std::string_view buf) {
  Extracted<std::vector<URIEntry>> out;
  if (!contains(doc, "/URI") && !contains(doc, "stream")) return out;
  if (!contains(buf, "/URI")) return out;

  std::set<std::string> seen;
  reURIMarker.forEach(buf, 0, [&](std::span<const std::string_view> m) {
    size_t open = static_cast<size_t>(m[0].data() - buf.data()) + m[0].size() - 1;
    std::string s(base::trimSpace(readPDFLiteralStringURI(buf.substr(open))));
    if (s.empty() || s.size() > kURIByteCap || !seen.insert(s).second) return true;
    out.value.push_back({std::move(s)});
    return out.value.size() < kMaxURIs;
  });
  return out;
}

void extractURI(ExtractContext& x) {
  // The scan text that the XFA stage built is used again.
  Extracted<std::vector<URIEntry>> r;
  if (contains(x.doc, "/URI") || contains(x.doc, "stream")) {
    ScanText own;
    ScanText& scan = x.scanText ? *x.scanText : own;
    r = urisFromScanText(x.doc, scan.get(x.doc, x.deadline));
  }
  storeExtracted(std::move(r), x.rec.URIActions, x.rec.URIErr);
}

}  // namespace pdf
