/*
 * Turns error numbers into text worded as Go's syscall.Errno gives it, and into Error values that
 * carry a condition and keep the raw number. errnoText finds the text in a table indexed by the
 * number. errnoCondition maps a few numbers to a Code. wordedErrnoError builds the Error from
 * them. errnoError and pathError each put a prefix in front of the text and pass the result down
 * that chain, so every error made here has one message shape.
 */
#include "base/errno_text.h"

#include <cerrno>
#include <string>
#include <utility>

#include "base/format.h"

namespace base {

namespace {

// Go's table of Linux error texts (syscall.Errno), by error number. An empty
// entry has no text there and reads "errno N".
constexpr std::string_view kErrnoTexts[] = {
    /*   0 */ "",
    /*   1 */ "operation not permitted",
    /*   2 */ "no such file or directory",
    /*   3 */ "no such process",
    /*   4 */ "interrupted system call",
    /*   5 */ "input/output error",
    /*   6 */ "no such device or address",
    /*   7 */ "argument list too long",
    /*   8 */ "exec format error",
    /*   9 */ "bad file descriptor",
    /*  10 */ "no child processes",
    /*  11 */ "resource temporarily unavailable",
    /*  12 */ "cannot allocate memory",
    /*  13 */ "permission denied",
    /*  14 */ "bad address",
    /*  15 */ "block device required",
    /*  16 */ "device or resource busy",
    /*  17 */ "file exists",
    /*  18 */ "invalid cross-device link",
    /*  19 */ "no such device",
    /*  20 */ "not a directory",
    /*  21 */ "is a directory",
    /*  22 */ "invalid argument",
    /*  23 */ "too many open files in system",
    /*  24 */ "too many open files",
    /*  25 */ "inappropriate ioctl for device",
    /*  26 */ "text file busy",
    /*  27 */ "file too large",
    /*  28 */ "no space left on device",
    /*  29 */ "illegal seek",
    /*  30 */ "read-only file system",
    /*  31 */ "too many links",
    /*  32 */ "broken pipe",
    /*  33 */ "numerical argument out of domain",
    /*  34 */ "numerical result out of range",
    /*  35 */ "resource deadlock avoided",
    /*  36 */ "file name too long",
    /*  37 */ "no locks available",
    /*  38 */ "function not implemented",
    /*  39 */ "directory not empty",
    /*  40 */ "too many levels of symbolic links",
    /*  41 */ "",
    /*  42 */ "no message of desired type",
    /*  43 */ "identifier removed",
    /*  44 */ "channel number out of range",
    /*  45 */ "level 2 not synchronized",
    /*  46 */ "level 3 halted",
    /*  47 */ "level 3 reset",
    /*  48 */ "link number out of range",
    /*  49 */ "protocol driver not attached",
    /*  50 */ "no CSI structure available",
    /*  51 */ "level 2 halted",
    /*  52 */ "invalid exchange",
    /*  53 */ "invalid request descriptor",
    /*  54 */ "exchange full",
    /*  55 */ "no anode",
    /*  56 */ "invalid request code",
    /*  57 */ "invalid slot",
    /*  58 */ "",
    /*  59 */ "bad font file format",
    /*  60 */ "device not a stream",
    /*  61 */ "no data available",
    /*  62 */ "timer expired",
    /*  63 */ "out of streams resources",
    /*  64 */ "machine is not on the network",
    /*  65 */ "package not installed",
    /*  66 */ "object is remote",
    /*  67 */ "link has been severed",
    /*  68 */ "advertise error",
    /*  69 */ "srmount error",
    /*  70 */ "communication error on send",
    /*  71 */ "protocol error",
    /*  72 */ "multihop attempted",
    /*  73 */ "RFS specific error",
    /*  74 */ "bad message",
    /*  75 */ "value too large for defined data type",
    /*  76 */ "name not unique on network",
    /*  77 */ "file descriptor in bad state",
    /*  78 */ "remote address changed",
    /*  79 */ "can not access a needed shared library",
    /*  80 */ "accessing a corrupted shared library",
    /*  81 */ ".lib section in a.out corrupted",
    /*  82 */ "attempting to link in too many shared libraries",
    /*  83 */ "cannot exec a shared library directly",
    /*  84 */ "invalid or incomplete multibyte or wide character",
    /*  85 */ "interrupted system call should be restarted",
    /*  86 */ "streams pipe error",
    /*  87 */ "too many users",
    /*  88 */ "socket operation on non-socket",
    /*  89 */ "destination address required",
    /*  90 */ "message too long",
    /*  91 */ "protocol wrong type for socket",
    /*  92 */ "protocol not available",
    /*  93 */ "protocol not supported",
    /*  94 */ "socket type not supported",
    /*  95 */ "operation not supported",
    /*  96 */ "protocol family not supported",
    /*  97 */ "address family not supported by protocol",
    /*  98 */ "address already in use",
    /*  99 */ "cannot assign requested address",
    /* 100 */ "network is down",
    /* 101 */ "network is unreachable",
    /* 102 */ "network dropped connection on reset",
    /* 103 */ "software caused connection abort",
    /* 104 */ "connection reset by peer",
    /* 105 */ "no buffer space available",
    /* 106 */ "transport endpoint is already connected",
    /* 107 */ "transport endpoint is not connected",
    /* 108 */ "cannot send after transport endpoint shutdown",
    /* 109 */ "too many references: cannot splice",
    /* 110 */ "connection timed out",
    /* 111 */ "connection refused",
    /* 112 */ "host is down",
    /* 113 */ "no route to host",
    /* 114 */ "operation already in progress",
    /* 115 */ "operation now in progress",
    /* 116 */ "stale NFS file handle",
    /* 117 */ "structure needs cleaning",
    /* 118 */ "not a XENIX named type file",
    /* 119 */ "no XENIX semaphores available",
    /* 120 */ "is a named type file",
    /* 121 */ "remote I/O error",
    /* 122 */ "disk quota exceeded",
    /* 123 */ "no medium found",
    /* 124 */ "wrong medium type",
    /* 125 */ "operation canceled",
    /* 126 */ "required key not available",
    /* 127 */ "key has expired",
    /* 128 */ "key has been revoked",
    /* 129 */ "key was rejected by service",
    /* 130 */ "owner died",
    /* 131 */ "state not recoverable",
    /* 132 */ "operation not possible due to RF-kill",
};

}  // namespace

// The table has 133 entries, numbers 0 through 132, and an empty entry counts as having no text.
// So 2 gives "no such file or directory", while 41 (an empty entry), 200 (past the end) and -1 all
// fall through to the numbered form.
std::string errnoText(int errnum) {
  // The errnum >= 0 test comes first, so a negative number is never cast to a huge size_t and
  // never used as an index.
  if (errnum >= 0 && static_cast<size_t>(errnum) < std::size(kErrnoTexts) &&
      !kErrnoTexts[errnum].empty()) {
    return std::string(kErrnoTexts[errnum]);
  }
  // Entry 0 is empty, so 0 also reads "errno 0" rather than an empty text.
  return format("errno %d", errnum);
}

// Only five numbers get a condition, and EACCES and EPERM share one. A caller can't tell those two
// apart by condition; only osNumber, kept for messages, still differs. Any other number, such as
// EISDIR, gives kNone, and is(kNone) is always false.
Code errnoCondition(int errnum) {
  switch (errnum) {
    // Sets the condition behind `err.is(Code::kNotFound)`. writeFileReplacing tests kAlreadyExists
    // the same way to decide whether to remove a leftover temporary file.
    case ENOENT:
      return Code::kNotFound;
    case EEXIST:
      return Code::kAlreadyExists;
    case ENOTDIR:
      return Code::kNotADirectory;
    case EACCES:
    case EPERM:
      return Code::kPermissionDenied;
    default:
      return Code::kNone;
  }
}

// Uses the message exactly as given, adding no text. The condition comes from errnoCondition, and
// errnum is kept as the error's osNumber.
Error wordedErrnoError(std::string message, int errnum) {
  return Error(std::move(message), errnoCondition(errnum), errnum);
}

// The text is appended after the context and a colon. For example, context "load" with ENOENT (2)
// gives "load: no such file or directory", condition kNotFound and osNumber 2.
Error errnoError(std::string_view context, int errnum) {
  // errnoText runs here, at the time the error is built, so the message is fixed even if errno
  // changes later.
  return wordedErrnoError(format("%s: %s", context, errnoText(errnum)), errnum);
}

// Op and path are joined by one space, and errnoError adds the colon. For example, ("open",
// "/etc/a", ENOENT) gives "open /etc/a: no such file or directory" with kNotFound.
Error pathError(std::string_view op, std::string_view path, int errnum) {
  return errnoError(format("%s %s", op, path), errnum);
}

}  // namespace base
