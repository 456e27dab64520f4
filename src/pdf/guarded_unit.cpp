#include "pdf/guarded_unit.h"

#include <atomic>

namespace pdf {

namespace {
std::atomic<UnitObserver*> gObserver{nullptr};
}

void setUnitObserver(UnitObserver* observer) {
  gObserver.store(observer, std::memory_order_release);
}

GuardedUnit::GuardedUnit(std::string_view unitId)
    : observer_(gObserver.load(std::memory_order_acquire)) {
  if (observer_ != nullptr) known_ = observer_->enter(unitId);
}

GuardedUnit::~GuardedUnit() {
  if (observer_ != nullptr) observer_->leave();
}

UnitTicket currentUnitTicket() {
  UnitTicket t;
  t.observer = gObserver.load(std::memory_order_acquire);
  if (t.observer != nullptr) t.key = t.observer->currentKey();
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
