/*
 * Checks whether a sample info-stealer event sent down the agent's enterprise SIEM road is queued
 * or dropped, depending on the configured event categories. The fixture builds an enterprise
 * context over a scratch config folder with a device identity set, and puts a SIEM queue on top of
 * it. Each case clears the queue folder, sets a SIEM config, delivers one event through
 * monitor::EventDelivery, and then reads back every queued file. No webhook URL is configured, so
 * a delivery that passes the filter fails and falls back to the queue.
 */
#include "agent/components.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enterprise/context.h"
#include "enterprise/identity/identity.h"
#include "enterprise/siem/config.h"
#include "enterprise/siem/queue.h"
#include "monitor/event_delivery.h"
#include "records/policy_holder.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/test_env.h"
#include "support/test_support.h"

namespace agent {
namespace {

// Builds the one event that every case delivers; the queued-file checks search for its "event"
// value.
monitor::InfoStealerEvent sampleEvent() {
  monitor::InfoStealerEvent e;
  e["event"] = "infostealer_credential_access";
  e["family"] = "browser";
  e["ts"] = "2026-12-15T18:00:00Z";
  e["pid"] = monitor::eventUint(4242);
  return e;
}

// Monitor events over the road the agent gives the monitor, with no webhook
// configured.
class EnterpriseRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.emplace();
    // The queue must be initialized before any delivery, and a failed init stops the test here.
    ASSERT_TRUE(queue_.init().ok());
    enterprise::Identity id;
    id.DeviceID = "dev-1";
    id.ComputerName = "WS1";
    // The queued file must carry this device ID as "deviceId", which shows the event was enriched
    // before queuing.
    cx_.identity.set(id);
  }
  void TearDown() override {
    log_.reset();
  }
  // Returns the contents of each file in the queue folder, one string per file, in directory
  // order.
  std::vector<std::string> queued() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(enterprise::queueDir(cx_))) {
      out.push_back(testsupport::readFile(e.path()));
    }
    return out;
  }

  testsupport::TempDir dir_{"monitor-road"};
  std::optional<testsupport::LogCapture> log_;
  records::policyHolder pol_{base::systemClock()};
  enterprise::Options options() const {
    enterprise::Options o;
    o.configDir = dir_.path();
    return o;
  }
  // Declared after dir_ and pol_ so that both exist when it is built; options() makes the scratch
  // folder its config folder.
  enterprise::Context cx_{platform::systemEnv(), options(), pol_};
  // Declared after cx_ because it is built from the context.
  enterprise::SIEMQueue queue_{cx_};
};

TEST_F(EnterpriseRoad, CategoriesAndTheMissingWebhook) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> events;
    bool queued;
  };
  // With no category list the event passes, and with a list naming info_stealer it also passes; a
  // list without info_stealer filters it out before queuing.
  const Case cases[] = {
      {"no categories", std::nullopt, true},
      {"info_stealer among them", std::vector<std::string>{"block", "info_stealer"}, true},
      {"without info_stealer", std::vector<std::string>{"block", "warn"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_->clear();
    // Removes files left by the previous case, so the count checked below belongs to this case
    // alone; init is then called again so the folder exists for the listing.
    std::filesystem::remove_all(enterprise::queueDir(cx_));
    ASSERT_TRUE(queue_.init().ok());
    enterprise::SIEMConfig cfg;
    cfg.Events = c.events;
    cx_.siem.set(cfg);
    monitor::EventDelivery(components::enterpriseSIEMRoad(cx_, queue_)).deliver(sampleEvent());
    std::vector<std::string> q = queued();
    if (c.queued) {
      EXPECT_TRUE(log_->has(
          "[infostealer] event delivery failed (queuing): no SIEM webhook URL configured"));
      ASSERT_EQ(q.size(), 1u);
      EXPECT_NE(q[0].find("\"event\":\"infostealer_credential_access\""), std::string::npos);
      EXPECT_NE(q[0].find("\"deviceId\":\"dev-1\""), std::string::npos);  // enriched
    } else {
      EXPECT_TRUE(log_->has(
          "[infostealer] event filtered out by SIEM config (add \"info_stealer\" to siem_config "
          "events) — skipping: infostealer_credential_access"));
      EXPECT_TRUE(q.empty());
    }
  }
}

}  // namespace
}  // namespace agent
