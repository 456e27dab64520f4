// Findings that the shipped policy (config/policy.json) weighs, for the
// tests that run the agent as it ships: a document whose only finding is
// critical, a page report whose only finding is high, and a real manual.
#pragma once

#include <string>
#include <vector>

#include "agent_process.h"
#include "base/json/read.h"
#include "base/json/value.h"
#include "pdf/pdf_test_raw.h"

namespace e2e {

// A one-page document whose XFA form runs a shell command (critical).
inline std::string xfaShellDocument() {
  const std::string script =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template><subform name=\"f\">"
      "<script contentType=\"application/x-javascript\">var s = new "
      "ActiveXObject('WScript.Shell'); s.Run('cmd.exe /c calc');</script></subform>"
      "</template></xdp:xdp>";
  return pdftest::rawPDF(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 3 0 R >> >>",
       "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /Length " + std::to_string(script.size()) + " >>\nstream\n" + script + "\nendstream"});
}
inline constexpr const char* kXfaShellTag = "pdf_xfa_shell_execution_critical";

// A page the classifier gives no boost, whose report has a tech-support
// scam of high confidence and nothing else.
inline constexpr const char* kOrdinaryPageURL = "https://www.northwind.com/account/signin";
inline constexpr const char* kTechSupportSignals =
    R"({"has_tech_support_scam":true,"tech_support_confidence":"high"})";
inline constexpr const char* kTechSupportTag = "tech_support_scam_high";

// hyperref's paper.pdf from Debian's texlive-latex-base-doc
// (testdata/pdf_manual/make.sh): it links a source archive on CTAN.
inline const std::string kManualFile = PELAGRIN_TESTDATA_DIR "/pdf_manual/hyperref-paper.pdf";
inline constexpr const char* kArchiveLinkTag = "pdf_lure_archive_download_high";

// The decision and tags of a verdict.
struct Verdict {
  std::string decision;
  std::vector<std::string> tags;
  bool has(const std::string& tag) const {
    for (const auto& t : tags) {
      if (t == tag) return true;
    }
    return false;
  }
};

inline Verdict verdictOf(const std::string& body) {
  Verdict out;
  auto v = base::json::parse(body);
  if (!v.ok()) return out;
  if (const auto* d = v->find("decision"); d != nullptr) out.decision = d->text();
  if (const auto* t = v->find("tags"); t != nullptr) {
    for (const auto& tag : t->array()) out.tags.emplace_back(tag.text());
  }
  return out;
}

}  // namespace e2e
