/*
 * Checks the XFA exploit detectors in two ways. First, each of the three pattern checks is called
 * directly on a table of script strings. Then the whole signal is run through the test runner on a
 * record built from each case, comparing the tag list and the single log line. The second table
 * also covers a record without a form, a form without scripts and a run with detection switched
 * off.
 */
#include "pdf/signals/xfa.h"

#include <gtest/gtest.h>

#include "pdf_signal_runner.h"

namespace pdf {
namespace {

using pdftest::LogCapture;
using Tags = std::vector<std::string>;

TEST(XFADetectors, Table) {
  struct Case {
    const char* script;
    // Expected result of each detector. Matching scripts are paired with near misses that must not
    // match, such as lowercase "powershell iex(x)" or "startup" alone.
    bool exportExploit, shell, startup;
  } cases[] = {
      {"xfa.host.exportXFAData({cPath: 'C:/x/evil.exe'})", true, false, false},
      {"exportXFAData cPath Startup", true, false, false},
      {"exportXFAData('a.pdf')", false, false, false},
      {"new ActiveXObject('WScript.Shell')", false, true, false},
      {"var s = WScript.Shell; s.Run('x')", false, true, false},
      {"app.launchURL('http://x/a.HTA')", false, true, false},
      {"PowerShell iex (x)", false, true, false},
      {"powershell iex(x)", false, false, false},
      {"c:\\windows\\cmd.exe /c dir", false, true, false},
      {"save to Startup\\a.lnk", false, false, true},
      {"Start Menu/Programs/a.bat", false, false, true},
      {"startup only", false, false, false},
  };
  for (const auto& c : cases) {
    // The script is streamed after each expectation so a failing case names its input.
    EXPECT_EQ(hasExportXFADataExploit(c.script), c.exportExploit) << c.script;
    EXPECT_EQ(hasXFAShellExecution(c.script), c.shell) << c.script;
    EXPECT_EQ(hasXFAStartupFileWrite(c.script), c.startup) << c.script;
  }
}

TEST(XFASignal, TagsWeightsAndLog) {
  struct Case {
    const char* name;
    bool hasXFA;
    std::vector<XFAScriptEntry> scripts;
    // Passed to the runner as whether detection is on. When it is off, the presence tags still
    // come but no detector tag or log line does.
    bool enabled;
    Tags want;
    const char* log;  // empty: no line
  } cases[] = {
      {"no form", false, {{"", "cmd /c x"}}, true, {}, ""},
      {"form without scripts", true, {}, true, {"pdf_xfa_present"}, ""},
      {"harmless script",
       true,
       {{"", "x = 1"}},
       true,
       {"pdf_xfa_present", "pdf_xfa_script_present"},
       "[pdf_signals] XFA exploit: scripts=1 export=false shell=false startup=false"},
      {"export to startup",
       true,
       {{"", "exportXFAData"}, {"", "cPath = 'Startup/a.exe'"}},
       true,
       {"pdf_cve_2023_27363_detected", "pdf_cve_2023_27363_exportxfadata_critical",
        "pdf_xfa_present", "pdf_xfa_script_present"},
       "[pdf_signals] XFA exploit: scripts=2 export=true shell=false startup=true"},
      {"shell",
       true,
       {{"", "cscript x.vbs"}},
       true,
       {"pdf_xfa_present", "pdf_xfa_script_present", "pdf_xfa_shell_execution_critical"},
       "[pdf_signals] XFA exploit: scripts=1 export=false shell=true startup=false"},
      {"startup write",
       true,
       {{"", "startup\\x.lnk"}},
       true,
       {"pdf_xfa_file_write_startup_high", "pdf_xfa_present", "pdf_xfa_script_present"},
       "[pdf_signals] XFA exploit: scripts=1 export=false shell=false startup=true"},
      {"detectors off",
       true,
       {{"", "cscript x.vbs"}},
       false,
       {"pdf_xfa_present", "pdf_xfa_script_present"},
       ""},
  };
  // Only the three detector tags get weights; the presence tags carry none but still appear in the
  // output.
  std::map<std::string, int64_t> weights = {{"pdf_cve_2023_27363_exportxfadata_critical", 50},
                                            {"pdf_xfa_shell_execution_critical", 50},
                                            {"pdf_xfa_file_write_startup_high", 30}};
  for (const auto& c : cases) {
    // Captured per case, so each expected text holds that case's line alone.
    LogCapture log;
    ParsedPDF rec;
    // With HasXFA false no tag comes at all, even for a shell-like script, so the form flag gates
    // every other tag.
    rec.HasXFA = c.hasXFA;
    rec.XFAScripts = c.scripts;
    auto out = pdftest::runSignal("signalXFAExploit", rec, weights, c.enabled);
    EXPECT_EQ(out.tags, c.want) << c.name;
    // A non-empty expectation is compared with its trailing newline; an empty one means nothing
    // was logged.
    EXPECT_EQ(log.text(), std::string(c.log).empty() ? "" : std::string(c.log) + "\n") << c.name;
  }
}

}  // namespace
}  // namespace pdf
