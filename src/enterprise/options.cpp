/*
 * Holds the process-wide Options in a guarded slot: useOptions replaces them, currentOptions
 * returns them by value.
 */
#include "enterprise/options.h"

#include <utility>

#include "base/guarded.h"

namespace enterprise {

namespace {

base::Guarded<Options> options;

}  // namespace

void useOptions(Options o) { options.set(std::move(o)); }

Options currentOptions() { return options.get(); }

}  // namespace enterprise
