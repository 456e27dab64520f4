// The OLE and OOXML dropper signal on embedded files.
#include "pdf/signals/embedded_files.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "pdf/scoring.h"

namespace pdf {

namespace {

// Upper bound, in bytes, on the output of sanitizeIOCURL; a unit that would push the output past
// it ends the copy.
constexpr size_t kIOCURLCap = 256;

// The length of the UTF-8 sequence that starts `s`: 1 for a byte that does
// not start a whole, well-formed sequence.
size_t utf8Length(std::string_view s) {
  // Lead bytes 0xF0–0xF4 give 4, 0xE0–0xEF give 3, 0xC2–0xDF give 2; ASCII, continuation bytes,
  // 0xC0, 0xC1 and 0xF5–0xFF give 1. For example "\xC3\xA9" gives 2, but "\xC3A" gives 1 because
  // 'A' is not a 10xxxxxx continuation byte.
  const auto c = static_cast<unsigned char>(s[0]);
  const size_t n = c >= 0xF0 && c <= 0xF4  ? 4
                   : c >= 0xE0 && c < 0xF0 ? 3
                   : c >= 0xC2 && c < 0xE0 ? 2
                                           : 1;
  if (n == 1 || s.size() < n) return 1;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

bool isHexDigit(char c) { return base::hexDigitValue(c) >= 0; }

}  // namespace

// Both substrings must appear in the same script, compared after lower-casing, so any
// capitalisation of the two names matches; scripts from other locations are skipped.
bool jsAutoLaunchesEmbeddedFile(const pdfScoringContext& ctx) {
  for (const EmbeddedJSEntry& e : ctx.parsed.EmbeddedJS) {
    if (e.Location != "doc_aa" && e.Location != "object" && e.Location != "open_action" &&
        e.Location != "names_tree") {
      continue;
    }
    std::string code = base::toLower(e.Code);
    if (code.find("exportdataobject") != std::string::npos &&
        code.find("nlaunch") != std::string::npos)
      return true;
  }
  return false;
}

// Example: "  a b\x01c " is trimmed to "a b\x01c" and becomes "a%20b%01c". An existing escape such
// as "%2F" is copied as is rather than escaping its '%'.
std::string sanitizeIOCURL(std::string_view u) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  const std::string_view in = base::trimSpace(u);
  // Unit by unit (an escape made here, a %XX escape of the address, one
  // character), so that the cut never splits one.
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::string unit;
    // Escaped units are three output bytes for one input byte, which is why the advance below
    // differs from unit.size() in this case.
    if (c <= 0x20 || c == 0x7F) {
      unit = {'%', hex[c >> 4], hex[c & 0xF]};
    } else if (c == '%' && i + 2 < in.size() && isHexDigit(in[i + 1]) && isHexDigit(in[i + 2])) {
      unit.assign(in.substr(i, 3));
    } else {
      // A non-ASCII lead byte takes its whole well-formed sequence, so a multibyte character is
      // kept or dropped as one unit; a stray byte goes alone.
      unit.assign(in.substr(i, c < 0x80 ? 1 : utf8Length(in.substr(i))));
    }
    // Stops before, not after, the unit that would overflow, so the result never exceeds
    // kIOCURLCap bytes and never ends in half an escape or character.
    if (out.size() + unit.size() > kIOCURLCap) break;
    i += c <= 0x20 || c == 0x7F ? 1 : unit.size();
    out += unit;
  }
  return out;
}

void signalEmbeddedOLEDropper(pdfScoringContext& ctx) {
  const std::vector<EmbeddedFileEntry>& files = ctx.parsed.EmbeddedFiles;
  if (files.empty()) return;
  ctx.addTag("pdf_embedded_file_present");

  bool remoteTemplate = false;
  for (const EmbeddedFileEntry& f : files) {
    // Only the first OOXML file with an external relationship is reported: the loop breaks after
    // it, so the penalty and tags are applied once.
    if (f.Kind != "ooxml" || f.OOXMLExploitRel.empty()) continue;
    remoteTemplate = true;
    ctx.applyPenalty("pdf_embedded_ooxml_remote_template_critical");
    ctx.addTag("pdf_embedded_ooxml_0199_detected");
    if (!f.OOXMLExploitURL.empty())
      ctx.addTag("pdf_ooxml_remote_target_url:" + sanitizeIOCURL(f.OOXMLExploitURL));
    base::log::printf("[pdf_signals] CVE-2017-0199: embedded OOXML external %q relationship -> %q",
                      f.OOXMLExploitRel, net::redactURL(f.OOXMLExploitURL));
    break;
  }

  bool office = false;
  for (const EmbeddedFileEntry& f : files) {
    if (f.Kind == "ole2" || f.Kind == "rtf" || f.Kind == "ooxml") {
      office = true;
      break;
    }
  }
  // remoteTemplate must be settled first: when the remote-template penalty already fired, the
  // dropper gets only its tag, not a second critical penalty.
  if (!office || !jsAutoLaunchesEmbeddedFile(ctx)) return;
  if (!remoteTemplate) ctx.applyPenalty("pdf_embedded_ole_dropper_critical");
  ctx.addTag("pdf_embedded_ole_dropper_detected");
  base::log::printf(
      "[pdf_signals] dropper: embedded OLE2|RTF|OOXML + exportDataObject/nLaunch auto-launch "
      "(files=%d)",
      files.size());
}

}  // namespace pdf
