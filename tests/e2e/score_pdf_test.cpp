// "/score-pdf" over HTTP: its refusals in order, the verdict bytes of a
// small document, the fail-open verdict of a broken one, and the log lines
// of a scored document.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e_common.h"
#include "pdf/pdf_test_raw.h"

namespace e2e {
namespace {

// Equals 25 × 1,048,576 bytes; a declared length or a read body one byte over it is refused with
// 413.
constexpr size_t kLimit = 26'214'400;  // 25 MiB

class ScorePdf : public SharedAgentSuite<ScorePdf> {};

// Builds only the request line and the given headers and adds no Content-Length, so a case can
// declare a length its body does not match, or send no body at all; Connection: close asks the
// agent to end the connection after its answer.
std::string head(const std::string& method, const Headers& headers) {
  std::string h = method + " /score-pdf HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) h += name + ": " + value + "\r\n";
  return h + "\r\n";
}

// `body` in chunks of 1 MiB.
std::string chunked(const std::string& body) {
  std::string out;
  // Each chunk is its size in hex, CRLF, the bytes and CRLF. For 26,214,401 bytes that is 25
  // chunks of size 100000 (hex) and one chunk of 1, then the zero-size chunk that ends the body.
  for (size_t off = 0; off < body.size(); off += 1 << 20) {
    const size_t n = std::min<size_t>(1 << 20, body.size() - off);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size + body.substr(off, n) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Each case breaks more than one rule, and the answer shows which check comes first: a GET with an
// oversized length gets 405, and a POST with no Content-Type but an oversized length gets 415, not
// 413.
TEST_F(ScorePdf, RefusalsInOrder) {
  const std::string pdf = pdftest::onePageTextPDF("Hello", 200);
  // 26,214,401, one over the limit; the cases that declare it send no body, so their refusal shows
  // the agent answered without reading one.
  const std::string tooLong = std::to_string(kLimit + 1);
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* answer;
  };
  // The last case passes the type check with a mixed-case type and a parameter, and it declares
  // the blank plus the document, so only the magic-byte check can refuse it.
  const Case cases[] = {
      {"GET, whatever else", head("GET", {{"Content-Length", tooLong}}), 405, "POST only\n"},
      {"lower-case post", head("post", {{"Content-Type", "application/pdf"}, {"Content-Length", "0"}}),
       405, "POST only\n"},
      {"no content type before the size",
       head("POST", {{"Content-Length", tooLong}}), 415, "Content-Type must be application/pdf\n"},
      {"another content type",
       head("POST", {{"Content-Type", "application/pdf+x"}, {"Content-Length", "5"}}) + "%PDF-",
       415, "Content-Type must be application/pdf\n"},
      {"declared length over 25 MiB before the body is read",
       head("POST", {{"Content-Type", "application/pdf"}, {"Content-Length", tooLong}}), 413,
       "PDF too large\n"},
      {"empty body before the magic bytes",
       head("POST", {{"Content-Type", "application/pdf"}, {"Content-Length", "0"}}), 400,
       "empty body\n"},
      {"four bytes",
       head("POST", {{"Content-Type", "application/pdf"}, {"Content-Length", "4"}}) + "%PDF", 400,
       "not a PDF (missing %PDF- header)\n"},
      {"a blank before the magic bytes",
       head("POST", {{"Content-Type", "Application/PDF; charset=binary"},
                     {"Content-Length", std::to_string(pdf.size() + 1)}}) +
           " " + pdf,
       400, "not a PDF (missing %PDF- header)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAnswer a = rawHttp(agent_->port, c.request);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.answer);
    // Every refusal, whatever its status, is plain UTF-8 text with nosniff.
    EXPECT_EQ(a.headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(a.headers["X-Content-Type-Options"], "nosniff");
  }
}

// Without a declared length, the body is read up to the limit: one byte
// more is refused and logged.
TEST_F(ScorePdf, UndeclaredBodyOverTheLimitIsRefused) {
  // The body starts with the magic bytes so that only its size can fail, and spaces pad it to
  // 26,214,401 bytes.
  std::string body = "%PDF-";
  body.resize(kLimit + 1, ' ');
  // Log lines already written are skipped, so only this request's lines are compared.
  const size_t mark = agent_->process->logLines().size();
  HttpAnswer a = rawHttp(agent_->port, head("POST", {{"Content-Type", "application/pdf"},
                                                    {"Transfer-Encoding", "chunked"}}) +
                                           chunked(body));
  EXPECT_EQ(a.status, 413);
  // This answer differs from the declared-length refusal, which reads "PDF too large".
  EXPECT_EQ(a.body, "PDF too large or unreadable\n");
  auto lines = logLinesAfter(*agent_->process, mark, hasLineStarting("[/score-pdf] "));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "[/score-pdf] body read error: http: request body too large"});
}

// The lines of one scored document with the running times set to 0.
std::vector<std::string> withoutTimes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // In the replacement "$01" is the first group, then "0ms" follows.
    static const std::regex took(R"(^(\[pdf_parser\] \w+ took )\d+ms$)");
    out.push_back(std::regex_replace(l, took, "$010ms"));
  }
  return out;
}

std::vector<std::string> parseLines(const std::string& gate) {
  std::vector<std::string> out;
  // The expected lines are compared as a whole vector, so this stage order must match the order in
  // which the parser logs them.
  for (const char* stage : {"structural", "images", "text", "js", "embeddedfile", "fontmatrix",
                            "xfa", "uri", "fontprogram"}) {
    out.push_back(std::string("[pdf_parser] ") + stage + " took 0ms");
  }
  // The gate line closes the parser's lines; its text after the error comes from the case.
  out.push_back("[pdf_parser] OCR gate check: ctx.Err=<nil> " + gate);
  return out;
}

TEST_F(ScorePdf, VerdictAndLogBytes) {
  struct Case {
    const char* name;
    Headers headers;
    std::string body;
    std::string verdict;  // took_ms masked
    std::string gate;
    std::string decisionLine;
  };
  const Case cases[] = {
      {"a small document",
       {{"Content-Type", "application/pdf"},
        {"X-Source-URL", "https://files.example.org/docs/invoice.pdf?x=<1>&y"}},
       pdftest::onePageTextPDF("Hello", 200),
       R"({"url":"https://files.example.org/docs/invoice.pdf?x=\u003c1\u003e\u0026y",)"
       R"("p_phish":0,"heur":0,"final":0,"decision":"ALLOW","took_ms":0})" "\n",
       "textlen=5 images=0 imageonly=false",
       R"([/score-pdf] decision=ALLOW heur=0 final=0 tags=[] )"
       R"(source="https://files.example.org/docs/invoice.pdf?x=<1>&y" vendor="" strategy="")"},
      // Neither the structure nor the text can be read: the failure tags,
      // fail-open.
      {"garbage after the magic bytes",
       {{"Content-Type", " application/PDF ;x=y"}, {"X-Source-Filename", "a.pdf"}},
       "%PDF-garbage \x01\x02 garbage",
       R"({"url":"","p_phish":0,"heur":0,"final":0,"decision":"ALLOW",)"
       R"("tags":["pdf_parse_error","pdf_text_extract_timeout"],"took_ms":0})" "\n",
       "textlen=0 images=0 imageonly=false",
       R"([/score-pdf] decision=ALLOW heur=0 final=0 )"
       R"(tags=[pdf_parse_error pdf_text_extract_timeout] source="" vendor="" strategy="")"},
      {"only the magic bytes, a quoted source",
       {{"Content-Type", "application/pdf"}, {"X-Source-URL", "file:///C:/a/\"x\".pdf"}},
       "%PDF-",
       R"({"url":"file:///C:/a/\"x\".pdf","p_phish":0,"heur":0,"final":0,"decision":"ALLOW",)"
       R"("tags":["pdf_parse_error","pdf_text_extract_timeout"],"took_ms":0})" "\n",
       "textlen=0 images=0 imageonly=false",
       R"([/score-pdf] decision=ALLOW heur=0 final=0 )"
       R"(tags=[pdf_parse_error pdf_text_extract_timeout] source="file:///C:/a/\"x\".pdf" )"
       R"(vendor="" strategy="")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = agent_->process->logLines().size();
    HttpAnswer a = http(agent_->port, "POST", "/score-pdf", c.body, c.headers);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["Content-Type"], "application/json");
    EXPECT_EQ(maskTookMs(a.body), c.verdict);
    auto want = parseLines(c.gate);
    want.push_back(c.decisionLine);
    // The lines logged since the mark, up to the decision line, must be the parser's stage lines,
    // then its gate line, then the decision line, in that order.
    EXPECT_EQ(withoutTimes(logLinesAfter(*agent_->process, mark,
                                         hasLineStarting("[/score-pdf] decision="))),
              want);
  }
}

}  // namespace
}  // namespace e2e
