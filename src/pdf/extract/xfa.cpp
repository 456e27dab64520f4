/*
 * Detects an XFA form in a document's scan text and collects the bodies of its script elements.
 * runXFAExtraction builds its own ScanText, while extractXFA reuses the context's one when there
 * is one. Both pass it to xfaFromScanText, which marks the form present when any of four markers
 * appears and then walks the script elements.
 */
#include "pdf/extract/xfa.h"

#include <utility>

#include "base/strings.h"
#include "pdf/parse/raw_pattern.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

namespace {

// The lazy body ends each element at its first "</script>", and (?s) lets that body span lines.
const RawPattern reXFAScriptEl(R"((?s)<script(\s[^>]*)?>(.*?)</script>)");
const RawPattern reXFAContentType(R"(contentType\s*=\s*["']([^"']+)["'])");

bool contains(std::string_view s, std::string_view sub) {
  return s.find(sub) != std::string_view::npos;
}

}  // namespace

XFAResult runXFAExtraction(std::string_view doc, const Deadline& deadline) {
  ScanText scan;
  return xfaFromScanText(scan.get(doc, deadline), &deadline);
}

XFAResult xfaFromScanText(std::string_view scan, const Deadline* deadline) {
  XFAResult out;
  std::string schemaMarker(kXFASchemaDomain);
  schemaMarker += "/schema";
  // Without any of the four markers the result stays empty, with present false.
  if (!contains(scan, schemaMarker) && !contains(scan, "xfa-template") && !contains(scan, "/XFA") &&
      !contains(scan, "<xdp:xdp")) {
    return out;
  }
  out.present = true;
  reXFAScriptEl.forEachMatch(scan, [&](std::string_view m) {
    if (deadline && deadline->expired()) return false;
    // "<script", the attributes (white space first) up to the first ">",
    // the body, "</script>".
    size_t gt = m.find('>');
    // The match starts with "<script" (7 bytes) and ends with "</script>" (9). For "<script
    // a=1>x</script>" (22 bytes), gt is 11, the attributes are " a=1" and the body is the 1 byte
    // "x".
    std::string_view attrs = m.substr(7, gt - 7);
    std::string_view body = base::trimSpace(m.substr(gt + 1, m.size() - 9 - (gt + 1)));
    // Empty bodies are skipped and do not count toward the script limit.
    if (body.empty()) return true;
    XFAScriptEntry e;
    std::string_view ct[2];
    if (!attrs.empty() && reXFAContentType.first(attrs, ct)) e.ContentType.assign(ct[1]);
    e.Code.assign(body.substr(0, kXFAScriptByteCap));
    out.scripts.push_back(std::move(e));
    // Returning false ends the walk once 64 scripts are kept.
    return out.scripts.size() < kMaxXFAScripts;
  });
  return out;
}

void extractXFA(ExtractContext& x) {
  ScanText own;
  ScanText& scan = x.scanText ? *x.scanText : own;
  XFAResult r = xfaFromScanText(scan.get(x.doc, x.deadline), &x.deadline);
  x.rec.HasXFA = r.present;
  if (r.err) {
    x.rec.XFAErr = std::move(r.err);
  } else {
    x.rec.XFAScripts = std::move(r.scripts);
  }
}

}  // namespace pdf
