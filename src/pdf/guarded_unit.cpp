/*
 * A thread-local pointer holds the current run's observer. UnitRun installs one and restores the
 * previous one when destroyed, so runs nest. GuardedUnit brackets its life with enter and leave,
 * and a ticket carries the observer and key to a JoinedUnit.
 */
#include "pdf/guarded_unit.h"

namespace pdf {

namespace {
// The observer of the run on this thread.
thread_local UnitObserver* tRunObserver = nullptr;
}  // namespace

UnitRun::UnitRun(UnitObserver* observer) : previous_(tRunObserver) { tRunObserver = observer; }

UnitRun::~UnitRun() { tRunObserver = previous_; }

UnitObserver* unitObserver() { return tRunObserver; }

// The observer is captured here, so leave reaches the same observer that got enter.
GuardedUnit::GuardedUnit(std::string_view unitId) : observer_(tRunObserver) {
  if (observer_ != nullptr) known_ = observer_->enter(unitId);
}

GuardedUnit::~GuardedUnit() {
  if (observer_ != nullptr) observer_->leave();
}

UnitTicket currentUnitTicket() {
  UnitTicket t;
  t.observer = tRunObserver;
  if (t.observer != nullptr) t.key = t.observer->currentKey();
  // An empty key leaves the ticket without an observer, so a JoinedUnit made from it does nothing.
  if (t.key.empty()) t.observer = nullptr;
  return t;
}

JoinedUnit::JoinedUnit(const UnitTicket& ticket) : observer_(ticket.observer) {
  if (observer_ != nullptr) observer_->join(ticket.key);
}

JoinedUnit::~JoinedUnit() {
  if (observer_ != nullptr) observer_->part();
}

}  // namespace pdf
