/*
 * Tests GUID text parsing and formatting, and the layout of the parsed fields. It also tests the
 * event tracing that systemEventTracing() returns here. Sessions keep their name, but stopping,
 * enabling a provider and starting a consumer all fail, while closing a consumer still succeeds.
 */
#include "platform/event_tracing.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Guid, ParseAndFormat) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    const char* formatted;
  };
  const Case cases[] = {
      {"upper", "{EDD08927-9CC4-4E65-B970-C2560FB5C289}", true,
       "{EDD08927-9CC4-4E65-B970-C2560FB5C289}"},
      {"lower", "{22fb2cd6-0e7b-422b-a0c7-2fad1fd0e716}", true,
       "{22FB2CD6-0E7B-422B-A0C7-2FAD1FD0E716}"},
      {"no braces", "EDD08927-9CC4-4E65-B970-C2560FB5C289", false, ""},
      {"bad digit", "{EDD08927-9CC4-4E65-B970-C2560FB5C28G}", false, ""},
      {"dash moved", "{EDD08927-9CC4-4E65B-970-C2560FB5C289}", false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the braced 8-4-4-4-12 form is accepted. Hex is read in either case and printed upper
    // case, and each failure quotes the input.
    base::Result<Guid> g = parseGuid(c.text);
    ASSERT_EQ(g.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(formatGuid(*g), c.formatted);
    } else {
      EXPECT_EQ(g.error().message(), std::string("invalid GUID \"") + c.text + "\"");
    }
  }
}

TEST(Guid, LayoutOfFields) {
  base::Result<Guid> g = parseGuid("{EDD08927-9CC4-4E65-B970-C2560FB5C289}");
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->data1, 0xEDD08927u);
  EXPECT_EQ(g->data2, 0x9CC4);
  EXPECT_EQ(g->data3, 0x4E65);
  // The last two groups fill data4 byte by byte in text order, two digits per byte.
  const uint8_t tail[8] = {0xB9, 0x70, 0xC2, 0x56, 0x0F, 0xB5, 0xC2, 0x89};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g->data4[i], tail[i]) << i;
  Guid other = *g;
  // Equality compares data4 too, so one bit in the last byte is enough to differ.
  other.data4[7] ^= 1;
  EXPECT_FALSE(other == *g);
}

TEST(LinuxEventTracing, NotAvailable) {
  EventTracing& tracing = systemEventTracing();
  std::unique_ptr<TraceSession> session = tracing.newRealTimeSession("Pelagrin-InfoStealer");
  EXPECT_EQ(session->name(), "Pelagrin-InfoStealer");

  base::Result<void> stop = session->stop();
  ASSERT_FALSE(stop.ok());
  // Stopping reports no such session rather than the unavailable message the other calls give.
  EXPECT_TRUE(stop.error().is(base::Code::kNoSuchSession));

  TraceProvider p;
  p.name = "Microsoft-Windows-Kernel-File";
  base::Result<void> enable = session->enableProvider(p);
  ASSERT_FALSE(enable.ok());
  EXPECT_EQ(enable.error().message(), "event tracing is not available on this platform");

  std::stop_source cancel;
  auto consumer = tracing.newRealTimeConsumer(cancel.get_token(), *session,
                                              [](const TraceEvent&) { return base::success(); });
  base::Result<void> start = consumer->start();
  ASSERT_FALSE(start.ok());
  EXPECT_EQ(start.error().message(), "event tracing is not available on this platform");
  // Close succeeds even though start failed, so shutdown code need not track whether the consumer
  // ran.
  EXPECT_TRUE(consumer->close(base::Duration(0)).ok());
}

}  // namespace
}  // namespace platform
