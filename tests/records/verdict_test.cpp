#include "records/verdict.h"

#include <gtest/gtest.h>

#include "base/json/bind.h"

namespace records {
namespace {

TEST(Verdict, WrittenInFieldOrderWithOmittedMembers) {
  struct Case {
    const char* name;
    scoreResp resp;
    std::string json;
  };
  scoreResp page;
  // The URL holds <, > and &, so the expected text shows each one escaped.
  page.URL = "https://a.example/<x>&y";
  page.PPhish = 0.25;
  page.Heur = -5;
  page.Final = 0;
  page.Decision = "ALLOW";
  page.TookMs = 3;

  scoreResp tagged = page;
  // A very small probability must print in exponent form, exactly as 1e-7.
  tagged.PPhish = 1e-7;
  tagged.Tags = {"a_tag", "b_tag"};

  scoreResp pdf;
  pdf.Decision = "BLOCK";
  pdf.Final = 100;
  pdf.RawScore = 140;
  // Only the non-empty first hash appears in the output, under routing_hash; the empty second one
  // is left out.
  pdf.PdfFraudHashes = PdfFraudHashes{"abc", ""};

  scoreResp emptyHashes = pdf;
  // A present but empty hash record is still written as {}, while page, which has none, omits the
  // member entirely.
  emptyHashes.PdfFraudHashes = PdfFraudHashes{};

  const Case cases[] = {
      {"page verdict without tags", page,
       R"({"url":"https://a.example/\u003cx\u003e\u0026y","p_phish":0.25,"heur":-5,"final":0,)"
       R"("decision":"ALLOW","took_ms":3})"},
      {"tags and a tiny probability", tagged,
       R"({"url":"https://a.example/\u003cx\u003e\u0026y","p_phish":1e-7,"heur":-5,"final":0,)"
       R"("decision":"ALLOW","tags":["a_tag","b_tag"],"took_ms":3})"},
      {"PDF verdict with raw score and one hash", pdf,
       R"({"url":"","p_phish":0,"heur":0,"final":100,"decision":"BLOCK","took_ms":0,)"
       R"("raw_score":140,"pdf_fraud_hashes":{"routing_hash":"abc"}})"},
      {"present but empty hashes", emptyHashes,
       R"({"url":"","p_phish":0,"heur":0,"final":100,"decision":"BLOCK","took_ms":0,)"
       R"("raw_score":140,"pdf_fraud_hashes":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::json::encode(c.resp), c.json);
  }
}

TEST(ScoreRequest, StrictEnvelope) {
  struct Case {
    const char* name;
    const char* body;
    bool ok;
    std::string url;
    int64_t heur;
    bool hasSignals;
  };
  const Case cases[] = {
      {"all members", R"({"url":"u","heur":12,"signals":{"a":1}})", true, "u", 12, true},
      {"other letter case", R"({"URL":"u","Heur":-3})", true, "u", -3, false},
      {"null members", R"({"url":null,"heur":null,"signals":null})", true, "", 0, false},
      {"unknown members", R"({"x":[1e400],"url":"u"})", true, "u", 0, false},
      {"null body", "null", true, "", 0, false},
      {"heur with a fraction", R"({"heur":30.5})", false, "", 0, false},
      {"heur as a string", R"({"heur":"30"})", false, "", 0, false},
      {"url as a number", R"({"url":5})", false, "", 0, false},
      {"array body", "[]", false, "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scoreReq req;
    auto doc = base::json::parse(c.body);
    ASSERT_TRUE(doc.ok());
    // Decodes from the parsed value; parsing must accept the out-of-range 1e400 because that
    // member is unknown and ignored.
    auto r = base::json::decodeStrict(doc->value(), req);
    ASSERT_EQ(r.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(req.URL, c.url);
    EXPECT_EQ(req.Heur, c.heur);
    // Signals counts as present only when it points to a value that is not JSON null.
    EXPECT_EQ(req.Signals != nullptr && !req.Signals->isNull(), c.hasSignals);
  }
}

}  // namespace
}  // namespace records
