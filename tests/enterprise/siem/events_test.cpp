/*
 * Tests enrichment of one posted event: enrichEvent parses a JSON object, adds clock and identity
 * fields, and writes it back with sorted keys, while the fixture's enrich helper returns that
 * output or an "error: " text. The cases fix which incoming fields are kept, moved or overwritten,
 * and how numbers are rewritten.
 */
#include "enterprise/siem/events.h"

#include <gtest/gtest.h>

#include "enterprise/siem/siem_test_util.h"

namespace enterprise {
namespace {

using siemtest::kNow;
using siemtest::SIEMEventsTest;
using siemtest::tokenJSON;

TEST_F(SIEMEventsTest, EnrichesWithIdentityAndSortedKeys) {
  EXPECT_EQ(
      enrich(R"({"event":"block","url":"https://x.test/?a=<b>&c","score":87})"),
      R"({"TimeGenerated":")" + kNow + R"(",)" + idTail() +
          R"(,"event":"block","identityResolutionPath":"dsregcmd_upn","reporter":{"displayName":"Ada Lovelace"},)"
          R"("score":87,)"
          R"("url":"https://x.test/?a=\u003cb\u003e\u0026c","userPrincipalName":"ada@contoso.com"})");
}

TEST_F(SIEMEventsTest, EnrichmentCases) {
  struct Case {
    const char* name;
    const char* body;
    const char* key;
    const char* want;  // the key's value in the enriched event; "" when absent
  };
  // Type moves to eventType and overwrites it, even when null; a non-empty string timestampUtc
  // becomes TimeGenerated, otherwise the clock's time is used; an existing TimeGenerated is kept
  // whatever its value; a forged deviceId is replaced; a reporter keeps a non-empty text
  // displayName. Numbers pass through doubles, so 9007199254740993 becomes 9007199254740992, and
  // 1e21 is written 1e+21.
  const Case cases[] = {
      {"type moves to eventType", R"({"type":"warn","eventType":"old"})", "eventType", R"("warn")"},
      {"type is gone", R"({"type":"warn"})", "type", ""},
      {"null type still moves", R"({"type":null})", "eventType", "null"},
      {"TimeGenerated from timestampUtc", R"({"timestampUtc":"2025-01-02T03:04:05Z"})",
       "TimeGenerated", R"("2025-01-02T03:04:05Z")"},
      {"empty timestampUtc", R"({"timestampUtc":""})", "TimeGenerated",
       "\"2025-12-15T12:00:00.123456789Z\""},
      {"numeric timestampUtc", R"({"timestampUtc":5})", "TimeGenerated",
       "\"2025-12-15T12:00:00.123456789Z\""},
      {"TimeGenerated null kept", R"({"TimeGenerated":null})", "TimeGenerated", "null"},
      {"TimeGenerated kept whatever it is", R"({"TimeGenerated":[1]})", "TimeGenerated", "[1]"},
      {"deviceId replaced", R"({"deviceId":"forged"})", "deviceId",
       R"("0f8fad5b-d9cb-469f-a165-70867728950e")"},
      {"reporter string replaced", R"({"reporter":"someone"})", "reporter",
       R"({"displayName":"Ada Lovelace"})"},
      {"reporter name kept", R"({"reporter":{"displayName":"Bob","id":1}})", "reporter",
       R"({"displayName":"Bob","id":1})"},
      {"reporter empty name set", R"({"reporter":{"displayName":"","x":true}})", "reporter",
       R"({"displayName":"Ada Lovelace","x":true})"},
      {"reporter name not text", R"({"reporter":{"displayName":7}})", "reporter",
       R"({"displayName":"Ada Lovelace"})"},
      {"integer beyond 2^53", R"({"n":9007199254740993})", "n", "9007199254740992"},
      {"float shortest form", R"({"n":1.50,"m":1e21})", "n", "1.5"},
      {"large float exponent", R"({"m":1e21})", "m", "1e+21"},
      {"last duplicate wins", R"({"a":1,"a":2})", "a", "2"},
  };
  for (const auto& c : cases) {
    auto out = enrichEvent(cx_, c.body);
    ASSERT_TRUE(out.ok()) << c.name;
    auto v = base::json::parse(*out);
    ASSERT_TRUE(v.ok()) << c.name;
    const base::json::Value* got = v->find(c.key);
    EXPECT_EQ(got ? base::json::write(*got) : "", c.want) << c.name << ": " << *out;
  }
}

// With an empty display name and a zero resolution time, computerName is still overwritten with
// empty text and deviceId is set, but no resolution path or time appears; entraDeviceId and
// userPrincipalName from the event are kept.
TEST_F(SIEMEventsTest, IdentityFieldsOnlyWhenKnown) {
  Identity id;
  id.DisplayName = "";
  id.DeviceID = "dev";
  id.UPNResolvedAtMs = 0;
  cx_.identity.set(id);
  EXPECT_EQ(
      enrich(R"({"entraDeviceId":"theirs","computerName":"theirs","userPrincipalName":"u@x"})"),
      R"({"TimeGenerated":")" + kNow +
          R"(","computerName":"","deviceId":"dev","entraDeviceId":"theirs","reporter":{"displayName":""},)"
          R"("userPrincipalName":"u@x"})");
  // A non-zero resolution time adds identityResolvedAtMs.
  id.UPNResolvedAtMs = 42;
  cx_.identity.set(id);
  EXPECT_NE(enrich("{}").find(R"("identityResolvedAtMs":42,)"), std::string::npos);
}

TEST_F(SIEMEventsTest, OnlyObjectsAreEnriched) {
  // Only a single JSON object is accepted: arrays, null, scalars, truncated or empty text and two
  // objects in a row are all errors.
  for (const char* body : {"[1,2]", "null", "5", "\"x\"", "{", "", "{} {}"}) {
    EXPECT_FALSE(enrichEvent(cx_, body).ok()) << body;
  }
  EXPECT_EQ(enrich("[{}]"),
            "error: json: cannot unmarshal array into Go value of type map[string]interface {}");
}

}  // namespace
}  // namespace enterprise
