/*
 * Tests shouldForwardEvent, which reads an event's kind and passes it when it belongs to one of
 * the configured categories. Categories and kinds are compared with their case intact, and
 * connection_test passes under any list. A body that cannot be read into the expected shape passes
 * rather than being lost.
 */
#include "enterprise/siem/filter.h"

#include <gtest/gtest.h>

#include "enterprise/siem/siem_test_util.h"

namespace enterprise {
namespace {

using siemtest::kNow;
using siemtest::SIEMEventsTest;
using siemtest::tokenJSON;

TEST_F(SIEMEventsTest, FilterCategories) {
  struct Case {
    std::vector<std::string> events;
    const char* body;
    bool pass;
  };
  // A category covers several kinds: "block" also takes the purge, phishing-report and alert kinds
  // listed, while "info_stealer" and "content_block" match the longer kind names tried here but
  // not the shorter ones.
  const Case cases[] = {
      {{"block"}, R"({"event":"block"})", true},
      {{"block"}, R"({"event":"auto_purge_skipped"})", true},
      {{"block"}, R"({"event":"user_phishing_report"})", true},
      {{"block"}, R"({"event":"auto_purge"})", true},
      {{"block"}, R"({"event":"internal_ato_alert"})", true},
      {{"block"}, R"({"event":"warn"})", false},
      {{"block"}, R"({"event":"connection_test"})", true},
      {{"Block"}, R"({"event":"block"})", false},
      {{"Block"}, R"({"event":"connection_test"})", true},
      {{"warn"}, R"({"event":"warn"})", true},
      {{"warn"}, R"({"event":"WARN"})", false},
      {{"info_stealer"}, R"({"event":"infostealer_cdp_launch"})", true},
      {{"info_stealer"}, R"({"event":"infostealer"})", false},
      {{"threat_intel"}, R"({"event":"threat_intel_blocked"})", true},
      {{"content_block"}, R"({"event":"content_blocked"})", true},
      {{"content_block"}, R"({"event":"content_blocked_pdf"})", true},
      {{"content_block"}, R"({"event":"content_block"})", false},
      {{"other", "warn"}, R"({"event":"warn"})", true},
      // The kind: "event", else "eventType", else "type"; keys fold case.
      {{"warn"}, R"({"event":"","eventType":"warn","type":"block"})", true},
      {{"warn"}, R"({"eventType":"","type":"warn"})", true},
      {{"warn"}, R"({"EVENT":"warn"})", true},
      {{"warn"}, R"({"event":"block","type":"warn"})", false},
      // Undecodable into the view: passes.
      {{"warn"}, "not json", true},
      {{"warn"}, R"([{"event":"block"}])", true},
      {{"warn"}, R"({"event":5})", true},
      {{"warn"}, "null", false},
      {{"warn"}, "{}", false},
  };
  for (const auto& c : cases) {
    filterOn(c.events);
    EXPECT_EQ(shouldForwardEvent(cx_, c.body), c.pass) << c.body << " with " << c.events[0];
  }
}

// With no event list, even text that is not JSON passes; an empty list passes everything as well.
TEST_F(SIEMEventsTest, NoCategoriesPassEverything) {
  cx_.siem.set(hookConfig());
  EXPECT_TRUE(shouldForwardEvent(cx_, "not json"));
  filterOn({});
  EXPECT_TRUE(shouldForwardEvent(cx_, R"({"event":"anything"})"));
}

}  // namespace
}  // namespace enterprise
