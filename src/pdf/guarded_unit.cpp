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

}  // namespace pdf
