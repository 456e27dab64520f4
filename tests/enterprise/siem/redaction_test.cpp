/*
 * Tests the check that flags bank-detail keys and the pass that strips those keys from JSON event
 * bodies. The key check is called directly. The tree walk is reached through the SIEMEventsTest
 * helpers enrich, stripBankKeys and eventBodyForSIEM, and each removed field leaves one warning
 * line in log_ naming its path. The last test runs the walk over 9999 nested arrays on a 256 KiB
 * thread stack, so nesting depth must not grow the call stack.
 */
#include "enterprise/siem/redaction.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "base/json/read.h"
#include "enterprise/siem/siem_test_util.h"

namespace enterprise {
namespace {

using siemtest::kNow;
using siemtest::SIEMEventsTest;
using siemtest::tokenJSON;

// Matching ignores case, underscores and hyphens, so "r_o_u_t_i_n_g" counts as "routing". Extra
// letters, an inner space, an empty key or a non-ASCII capital must not match.
TEST(PIIKeys, NormalisedDenylist) {
  for (const char* k :
       {"routing", "Routing_Number", "routing-number", "aba_routing", "ACCOUNT", "account_number",
        "acct", "Acct-Number", "IBAN", "bank_account", "Bank_Account", "r_o_u_t_i_n_g"}) {
    EXPECT_TRUE(isPDFPIIKey(k)) << k;
  }
  for (const char* k : {"routingNo", "accountId", "ibans", "bank", "", "rout ing", "İBAN"}) {
    EXPECT_FALSE(isPDFPIIKey(k)) << k;
  }
}

// A matched key drops its whole value, so an object under "routing" goes too. Unmatched neighbours
// such as "account_id" and "keep" stay, and so do array positions.
TEST_F(SIEMEventsTest, BankKeysAreStrippedAtAnyDepthWithTheirPaths) {
  std::string out = enrich(R"({"payment":{"routingNumber":"021000021","amount":5},)"
                           R"("items":[{},{},{"iban":"DE89","keep":1}],)"
                           R"("a":[{"b":{"c":[{"Bank_Account":"9"}]}}],)"
                           R"("routing":{"nested":{"whole":"object"}},"account_id":"stays"})");
  EXPECT_EQ(out.find("021000021"), std::string::npos);
  EXPECT_EQ(out.find("DE89"), std::string::npos);
  EXPECT_EQ(out.find("Bank_Account"), std::string::npos);
  EXPECT_EQ(out.find("whole"), std::string::npos);
  EXPECT_NE(out.find(R"("account_id":"stays")"), std::string::npos);
  EXPECT_NE(out.find(R"("items":[{},{},{"keep":1}])"), std::string::npos);
  const std::string pre = "[SIEM][redactPDFPII] WARNING: stripped cleartext PII field ";
  const std::string post =
      " from event payload (this indicates a code path that forgot to hash; please fix)";
  // The lines are compared as an exact sequence, so the order of warnings is tested as well. Here
  // it is the reverse of the input's top-level key order.
  const std::vector<std::string> want = {
      pre + "routing" + post,
      pre + "a[0].b.c[0].Bank_Account" + post,
      pre + "items[2].iban" + post,
      pre + "payment.routingNumber" + post,
  };
  EXPECT_EQ(log_.lines(), want);
}

TEST_F(SIEMEventsTest, StripsBankKeysFromArraysToo) {
  // One warning is logged per removed field, which gives 2 here: one inside the object and one
  // inside the nested array.
  EXPECT_EQ(stripBankKeys(R"([{"iban":"DE89","a":1},[{"acct":"7"}]])"), R"([{"a":1},[{}]])");
  EXPECT_EQ(log_.lines().size(), 2u);
  // Nothing to strip: the body goes as posted.
  for (const char* body : {" [ {\"a\" : 1.50} ] ", "not json", "", "null"}) {
    EXPECT_EQ(stripBankKeys(body), body);
  }
  // A body sent to the SIEM gets the same strip, array bodies included.
  EXPECT_EQ(eventBodyForSIEM(cx_, R"([{"routing":"1"}])"), "[{}]");
}

// Runs `f` on a thread with a 256 KiB stack, the connection threads' size.
bool runOnSmallStack(std::function<void()> f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  // A captureless lambda converts to the plain function pointer that pthread_create needs. `&f`
  // stays valid because the caller joins before returning.
  auto body = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  bool started = pthread_create(&t, &attr, body, &f) == 0;
  pthread_attr_destroy(&attr);
  // The join runs only when the thread started. A false result lets the ASSERT fail the test
  // instead of hanging.
  if (started) pthread_join(t, nullptr);
  return started;
}

// Nesting costs the walk heap, not stack: 10,000 levels on a small stack.
TEST_F(SIEMEventsTest, RedactionWalksDeepNestingWithoutRecursion) {
  // 9999 arrays plus the innermost object give the 10,000 levels.
  constexpr int kDepth = 9999;
  std::string text(kDepth, '[');
  text += R"({"iban":"DE00","keep":1})";
  text += std::string(kDepth, ']');
  auto parsed = base::json::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  base::json::Value v = parsed->value();
  ASSERT_TRUE(runOnSmallStack([&] { redactPDFPII(v); }));
  const base::json::Value* inner = &v;
  // The loop stops early if the shape is wrong, so a broken result fails at the ASSERTs below
  // rather than reading past an array.
  for (int i = 0; i < kDepth && inner->isArray() && !inner->array().empty(); ++i)
    inner = &inner->array()[0];
  ASSERT_TRUE(inner->isObject());
  ASSERT_EQ(inner->object().size(), 1u);
  EXPECT_EQ(inner->object()[0].first, "keep");
  ASSERT_EQ(log_.lines().size(), 1u);
  std::string path;
  // The expected path is "[0]" repeated 9999 times and then ".iban".
  for (int i = 0; i < kDepth; ++i) path += "[0]";
  EXPECT_NE(log_.lines()[0].find("field " + path + ".iban from"), std::string::npos);
}

}  // namespace
}  // namespace enterprise
