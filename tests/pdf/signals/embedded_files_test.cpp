/*
 * Tests the embedded-file signal: how sanitizeIOCURL escapes and cuts a URL, and
 * signalEmbeddedOLEDropper run on a parse record built by hand, checking its tags, the weight it
 * takes from the policy and its exact log text.
 */
#include "pdf/signals/embedded_files.h"

#include <gtest/gtest.h>

#include "pdf_signal_runner.h"

namespace pdf {
namespace {

using pdftest::LogCapture;
using Tags = std::vector<std::string>;

// Spaces at the ends are trimmed; inner spaces and control bytes become upper-case %XX. The result
// is cut to 256 bytes (9 + 247) without splitting an escape or a UTF-8 character: 9+245 a's leaves
// 254, so "%20" (257) is dropped, while 9+244+"%41" fits exactly.
TEST(DropperHelpers, SanitizeIOCURL) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {" http://evil.example/a b ", "http://evil.example/a%20b"},
      {"http://x/\r\n[/score-pdf] decision=ALLOW", "http://x/%0D%0A[/score-pdf]%20decision=ALLOW"},
      {"a\x01\x7f\tb", "a%01%7F%09b"},
      {"http://x/" + std::string(300, 'a'), "http://x/" + std::string(247, 'a')},
      // The cut keeps escapes and characters whole.
      {"http://x/" + std::string(245, 'a') + " b", "http://x/" + std::string(245, 'a')},
      {"http://x/" + std::string(245, 'a') + "%41", "http://x/" + std::string(245, 'a')},
      {"http://x/" + std::string(244, 'a') + "%41", "http://x/" + std::string(244, 'a') + "%41"},
      {"http://x/" + std::string(246, 'a') + "\xC3\xA9", "http://x/" + std::string(246, 'a')},
      {"http://x/" + std::string(245, 'a') + "\xE2\x82\xAC", "http://x/" + std::string(245, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeIOCURL(c.in), c.want) << c.in;
}

// A plain zip gives only the presence tag; OLE with an open-action launch adds both dropper tags
// and weight 40; a field-action launch does not count. An OOXML attachedtemplate link adds the
// remote tags, weight 60 and the escaped target, once even when duplicated. With a launch too,
// only dropper_detected is added and heur stays 60.
TEST(DropperSignal, TagsWeightsAndLog) {
  const EmbeddedFileEntry ole{"a.doc", "ole2", "", ""};
  const EmbeddedFileEntry remote{"b.docx", "ooxml", "attachedtemplate",
                                 "http://evil.example/t 1.dotm"};
  const EmbeddedFileEntry plainZip{"c.zip", "zip", "", ""};
  const EmbeddedJSEntry launch{"open_action",
                               "this.exportDataObject({cName: 'a.doc', nLaunch: 2});"};
  const EmbeddedJSEntry fieldLaunch{"field_aa", launch.Code};
  const std::string remoteLog =
      "[pdf_signals] CVE-2017-0199: embedded OOXML external \"attachedtemplate\" relationship -> "
      "\"http://evil.example/t 1.dotm\"\n";
  struct Case {
    const char* name;
    std::vector<EmbeddedFileEntry> files;
    std::vector<EmbeddedJSEntry> js;
    Tags want;
    int64_t heur;
    std::string log;
  } cases[] = {
      {"none", {}, {launch}, {}, 0, ""},
      {"plain zip", {plainZip}, {launch}, {"pdf_embedded_file_present"}, 0, ""},
      {"ole with open-action launch",
       {plainZip, ole},
       {launch},
       {"pdf_embedded_file_present", "pdf_embedded_ole_dropper_critical",
        "pdf_embedded_ole_dropper_detected"},
       40,
       "[pdf_signals] dropper: embedded OLE2|RTF|OOXML + exportDataObject/nLaunch auto-launch "
       "(files=2)\n"},
      {"ole with a field-action launch",
       {ole},
       {fieldLaunch},
       {"pdf_embedded_file_present"},
       0,
       ""},
      {"remote template",
       {remote, remote},
       {},
       {"pdf_embedded_file_present", "pdf_embedded_ooxml_0199_detected",
        "pdf_embedded_ooxml_remote_template_critical",
        "pdf_ooxml_remote_target_url:http://evil.example/t%201.dotm"},
       60,
       remoteLog},
      {"remote template and launch",
       {remote},
       {launch},
       {"pdf_embedded_file_present", "pdf_embedded_ole_dropper_detected",
        "pdf_embedded_ooxml_0199_detected", "pdf_embedded_ooxml_remote_template_critical",
        "pdf_ooxml_remote_target_url:http://evil.example/t%201.dotm"},
       60,
       remoteLog + "[pdf_signals] dropper: embedded OLE2|RTF|OOXML + exportDataObject/nLaunch "
                   "auto-launch (files=1)\n"},
  };
  // A fresh log and record for each case; the policy weights only the two critical tags.
  for (const auto& c : cases) {
    LogCapture log;
    ParsedPDF rec;
    rec.EmbeddedFiles = c.files;
    rec.EmbeddedJS = c.js;
    auto out = pdftest::runSignal("signalEmbeddedOLEDropper", rec,
                                  {{"pdf_embedded_ole_dropper_critical", 40},
                                   {"pdf_embedded_ooxml_remote_template_critical", 60}});
    EXPECT_EQ(out.tags, c.want) << c.name;
    EXPECT_EQ(out.heur, c.heur) << c.name;
    EXPECT_EQ(log.text(), c.log) << c.name;
  }
}

}  // namespace
}  // namespace pdf
