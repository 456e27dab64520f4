// The XFA exploit signal and its detectors.
#include "pdf/signals/xfa.h"

#include <initializer_list>
#include <string>

#include "base/log.h"
#include "base/strings.h"
#include "pdf/scoring.h"

namespace pdf {

namespace {

// Each extension is tested as a substring anywhere in the lower-cased text, not only at the end of
// a path.
constexpr std::string_view dangerousExtensions[] = {".hta", ".exe", ".vbs", ".lnk", ".js",
                                                    ".bat", ".cmd", ".ps1", ".scr", ".jar",
                                                    ".wsf", ".com", ".pif", ".msi"};

bool has(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

bool hasAny(std::string_view s, std::initializer_list<std::string_view> subs) {
  for (std::string_view p : subs) {
    if (has(s, p)) return true;
  }
  return false;
}

bool hasDangerousExtension(std::string_view lowered) {
  for (std::string_view ext : dangerousExtensions) {
    if (has(lowered, ext)) return true;
  }
  return false;
}

}  // namespace

// A single "startup" anywhere in the script is enough. For example, "C:\Users\x\Startup\a.txt" is
// flagged without any dangerous extension.
bool hasDangerousFilePath(std::string_view script) {
  std::string l = base::toLower(script);
  return has(l, "startup") || has(l, "start menu") || hasDangerousExtension(l);
}

// The two names are matched case-sensitively. All three tests run over the whole script text, so
// they may be met in different places.
bool hasExportXFADataExploit(std::string_view script) {
  return has(script, "exportXFAData") && has(script, "cPath") && hasDangerousFilePath(script);
}

// Each branch is tested on its own. API names such as ActiveXObject and launchURL are matched with
// their case, while extensions and shell commands are matched lower-cased.
bool hasXFAShellExecution(std::string_view s) {
  if (has(s, "ActiveXObject") && (has(s, "WScript.Shell") || has(s, "Shell.Application")))
    return true;
  if (has(s, "WScript.Shell") && has(s, ".Run")) return true;
  std::string l = base::toLower(s);
  if (has(s, "launchURL") && hasAny(l, {".exe", ".hta", ".scr"})) return true;
  if (has(l, "powershell") && hasAny(l, {"invoke-webrequest", "downloadstring", "downloadfile",
                                         "start-process", "iex ", "invoke-expression"})) {
    return true;
  }
  return hasAny(l, {"cmd.exe /c", "cmd /c", "cscript ", "wscript "});
}

// Needs both a startup folder and a dangerous extension somewhere in the text, which makes it
// stricter than hasDangerousFilePath.
bool hasXFAStartupFileWrite(std::string_view script) {
  std::string l = base::toLower(script);
  return hasAny(l, {"startup", "start menu\\programs", "start menu/programs"}) &&
         hasDangerousExtension(l);
}

void signalXFAExploit(pdfScoringContext& ctx) {
  const ParsedPDF& p = ctx.parsed;
  if (!p.HasXFA) return;
  ctx.addTag("pdf_xfa_present");
  if (!p.XFAScripts.empty()) ctx.addTag("pdf_xfa_script_present");
  // The presence tags are added even when JS scoring is off; penalties apply only when it is on.
  if (!ctx.jsScoringEnabled || p.XFAScripts.empty()) return;

  // Scripts are joined with newlines so the end of one cannot run into the start of the next; each
  // detector then sees every script at once.
  std::string script;
  for (const XFAScriptEntry& e : p.XFAScripts) {
    script += e.Code;
    script += '\n';
  }
  bool exportExploit = hasExportXFADataExploit(script);
  bool shell = hasXFAShellExecution(script);
  bool startup = hasXFAStartupFileWrite(script);
  if (exportExploit) {
    ctx.applyPenalty("pdf_cve_2023_27363_exportxfadata_critical");
    ctx.addTag("pdf_cve_2023_27363_detected");
  }
  if (shell) ctx.applyPenalty("pdf_xfa_shell_execution_critical");
  // The startup-write penalty applies only when neither critical penalty fired.
  if (startup && !exportExploit && !shell) ctx.applyPenalty("pdf_xfa_file_write_startup_high");
  base::log::printf("[pdf_signals] XFA exploit: scripts=%d export=%v shell=%v startup=%v",
                    p.XFAScripts.size(), exportExploit, shell, startup);
}

}  // namespace pdf
