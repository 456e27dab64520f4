// The OLE and OOXML dropper signal on embedded files.
#include "pdf/signals/embedded_files.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "net/url_redaction.h"
#include "pdf/scoring.h"

namespace pdf {

namespace {
constexpr size_t kIOCURLCap = 256;
}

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

std::string sanitizeIOCURL(std::string_view u) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : base::trimSpace(u)) {
    if (c <= 0x20 || c == 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (out.size() > kIOCURLCap) out.resize(kIOCURLCap);
  return out;
}

void signalEmbeddedOLEDropper(pdfScoringContext& ctx) {
  const std::vector<EmbeddedFileEntry>& files = ctx.parsed.EmbeddedFiles;
  if (files.empty()) return;
  ctx.addTag("pdf_embedded_file_present");

  bool remoteTemplate = false;
  for (const EmbeddedFileEntry& f : files) {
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
  if (!office || !jsAutoLaunchesEmbeddedFile(ctx)) return;
  if (!remoteTemplate) ctx.applyPenalty("pdf_embedded_ole_dropper_critical");
  ctx.addTag("pdf_embedded_ole_dropper_detected");
  base::log::printf(
      "[pdf_signals] dropper: embedded OLE2|RTF|OOXML + exportDataObject/nLaunch auto-launch "
      "(files=%d)",
      files.size());
}

}  // namespace pdf
