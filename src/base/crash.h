// Stack capture for crash guards: a guard that catches a crash logs the
// value it caught, a line "stack:" and then this text.
#pragma once

#include <string>

namespace base {

// The calling thread's stack, one frame a line ("#0 function at file:line"),
// innermost first, without the frames of currentStack itself.
std::string currentStack();

}  // namespace base
