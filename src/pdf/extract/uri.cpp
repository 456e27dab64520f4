#include "pdf/extract/uri.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "pdf/parse/raw_pattern.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

namespace {

const RawPattern reURIMarker(R"(/URI\s*\()");

bool contains(std::string_view s, std::string_view sub) {
  return s.find(sub) != std::string_view::npos;
}

// How many bytes the literal strings that open at `opens` (ascending) give,
// as readPDFLiteralStringURI reads them, found in one walk over `buf`: a
// string ends at the parenthesis that closes its own, and gives every byte
// before it but the backslashes that escape the next byte. A string that
// never closes runs to the end of `buf`. Each string's own reading would
// run up to its end, and strings nested in one another would be read over
// and over; knowing their sizes, only those short enough to be kept are
// read.
// Positions and sizes are 32-bit: a scan text stays far below 4 GiB.
std::vector<uint32_t> literalStringSizes(std::string_view buf, const std::vector<uint32_t>& opens) {
  std::vector<uint32_t> sizes(opens.size(), 0);
  struct Open {
    size_t index;  // into opens
    size_t depth;  // the depth its "(" raised
    size_t escapesBefore;
  };
  std::vector<Open> stack;  // only the strings asked for
  size_t depth = 0, escapes = 0, next = 0;
  for (size_t i = opens.empty() ? buf.size() : opens[0]; i < buf.size(); ++i) {
    const char c = buf[i];
    if (c == '\\' && i + 1 < buf.size()) {
      ++escapes;
      ++i;
      continue;
    }
    if (c == '(') {
      ++depth;
      if (next < opens.size() && opens[next] == i) stack.push_back({next++, depth, escapes});
    } else if (c == ')' && depth > 0) {
      if (!stack.empty() && stack.back().depth == depth) {
        const Open& o = stack.back();
        sizes[o.index] =
            static_cast<uint32_t>(i - opens[o.index] - 1 - (escapes - o.escapesBefore));
        stack.pop_back();
      }
      --depth;
    }
  }
  for (const Open& o : stack) {
    sizes[o.index] =
        static_cast<uint32_t>(buf.size() - opens[o.index] - 1 - (escapes - o.escapesBefore));
  }
  return sizes;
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
  return urisFromScanText(doc, scan.get(doc, deadline), &deadline);
}

Extracted<std::vector<URIEntry>> urisFromScanText(std::string_view doc, std::string_view buf,
                                                  const Deadline* deadline) {
  Extracted<std::vector<URIEntry>> out;
  if (!contains(doc, "/URI") && !contains(doc, "stream")) return out;
  if (!contains(buf, "/URI")) return out;

  // Where each marker's string opens, then how long each string is: one that
  // is longer than an address may be is passed over unread.
  std::vector<uint32_t> opens;
  reURIMarker.forEach(buf, 0, [&](std::span<const std::string_view> m) {
    opens.push_back(static_cast<uint32_t>(m[0].data() - buf.data() + m[0].size() - 1));
    return true;
  });
  const std::vector<uint32_t> sizes = literalStringSizes(buf, opens);
  std::set<std::string> seen;
  for (size_t k = 0; k < opens.size(); ++k) {
    if (deadline && deadline->expired()) break;
    if (sizes[k] > kURIByteCap) continue;
    std::string s(base::trimSpace(readPDFLiteralStringURI(buf.substr(opens[k]))));
    if (s.empty() || s.size() > kURIByteCap || !seen.insert(s).second) continue;
    out.value.push_back({std::move(s)});
    if (out.value.size() >= kMaxURIs) break;
  }
  return out;
}

void extractURI(ExtractContext& x) {
  // The scan text that the XFA stage built is used again.
  Extracted<std::vector<URIEntry>> r;
  if (contains(x.doc, "/URI") || contains(x.doc, "stream")) {
    ScanText own;
    ScanText& scan = x.scanText ? *x.scanText : own;
    r = urisFromScanText(x.doc, scan.get(x.doc, x.deadline), &x.deadline);
  }
  storeExtracted(std::move(r), x.rec.URIActions, x.rec.URIErr);
}

}  // namespace pdf
