// The observer of a run's guarded units is the run's own: in force on the
// thread that was handed it, for the run's scope, and on a thread that
// works for one of its units.
#include "pdf/guarded_unit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pdf {
namespace {

class RecordingObserver final : public UnitObserver {
 public:
  std::optional<std::string> enter(std::string_view unitId) override {
    seen.push_back("enter " + std::string(unitId));
    key_ = std::string(unitId);
    return std::nullopt;
  }
  void leave() override { seen.push_back("leave"); }
  std::string currentKey() override { return key_; }
  void join(const std::string& key) override { seen.push_back("join " + key); }
  void part() override { seen.push_back("part"); }

  std::vector<std::string> seen;

 private:
  std::string key_;
};

TEST(UnitRun, TheRunsObserverHearsItsUnitsOnly) {
  RecordingObserver outer, inner;
  { GuardedUnit before("before"); }
  {
    UnitRun run(&outer);
    {
      UnitRun nested(&inner);
      GuardedUnit unit("nested");
    }
    GuardedUnit unit("text");
    const UnitTicket ticket = currentUnitTicket();
    std::thread helper([&] {
      GuardedUnit notOfTheRun("elsewhere");  // no observer on this thread
      JoinedUnit joined(ticket);
    });
    helper.join();
  }
  { GuardedUnit after("after"); }
  EXPECT_EQ(inner.seen, (std::vector<std::string>{"enter nested", "leave"}));
  EXPECT_EQ(outer.seen, (std::vector<std::string>{"enter text", "join text", "part", "leave"}));
}

}  // namespace
}  // namespace pdf
