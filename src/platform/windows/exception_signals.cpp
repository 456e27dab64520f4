/*
 * Maps an exception code to a Linux signal number through one switch over the fault codes; any
 * code not listed maps to 0.
 */
#include "platform/windows/exception_signals.h"

#include "platform/windows/win32.h"

namespace platform::win {

int signalOfException(uint32_t code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      // On Linux, 11 is SIGSEGV, 4 is SIGILL, 8 is SIGFPE and 5 is SIGTRAP.
      return 11;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return 4;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
      return 8;
    // Matched by its raw status value; 6 is SIGABRT, the signal abort raises on Linux.
    case 0xC0000409:  // STATUS_STACK_BUFFER_OVERRUN: a fast fail
      return 6;
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
      return 5;
    default:
      return 0;
  }
}

}  // namespace platform::win
