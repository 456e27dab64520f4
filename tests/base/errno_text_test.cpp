#include "base/errno_text.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// Expected texts are Go's (syscall.Errno(n).Error() on linux/amd64).
TEST(ErrnoText, GoWording) {
  struct Case {
    int errnum;
    const char* text;
  } cases[] = {
      {EPERM, "operation not permitted"},
      {ENOENT, "no such file or directory"},
      {EIO, "input/output error"},
      {EACCES, "permission denied"},
      {EISDIR, "is a directory"},
      {EADDRINUSE, "address already in use"},
      {ECONNREFUSED, "connection refused"},
      {ESTALE, "stale NFS file handle"},               // the C library says "Stale file handle"
      {ENOANO, "no anode"},                            // first letter lowered
      {ENOCSI, "no CSI structure available"},
      {EDOTDOT, "RFS specific error"},                  // kept: second letter is upper case
      {ERFKILL, "operation not possible due to RF-kill"},
      {0, "errno 0"},                                  // no text in Go's table
      {41, "errno 41"},
      {EHWPOISON, "errno 133"},
      {4000, "errno 4000"},
      {-1, "errno -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::errnoText(c.errnum), c.text) << c.errnum;
}

TEST(ErrnoText, PathError) {
  base::Error e = base::pathError("open", "/x", EISDIR);
  EXPECT_EQ(e.message(), "open /x: is a directory");
  EXPECT_EQ(e.osNumber(), EISDIR);
}

// Each error number reaches callers as the condition they test; the message
// keeps the number's own text and the number stays for the logs. Numbers
// that our own codes and Windows codes used to share (5, 122, 3001) are only
// what errno says they are.
TEST(ErrnoText, NumberBecomesCondition) {
  using base::Code;
  struct Case {
    int errnum;
    Code code;
    const char* message;
  } cases[] = {
      {ENOENT, Code::kNotFound, "stat /a: no such file or directory"},
      {EEXIST, Code::kAlreadyExists, "stat /a: file exists"},
      {ENOTDIR, Code::kNotADirectory, "stat /a: not a directory"},
      {EACCES, Code::kPermissionDenied, "stat /a: permission denied"},
      {EPERM, Code::kPermissionDenied, "stat /a: operation not permitted"},
      {EIO, Code::kNone, "stat /a: input/output error"},      // a Windows 5 is access denied
      {EDQUOT, Code::kNone, "stat /a: disk quota exceeded"},  // a Windows 122 is a short buffer
      {3001, Code::kNone, "stat /a: errno 3001"},  // once a deadline and a command not started
      {0, Code::kNone, "stat /a: errno 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errnum);
    const base::Error e = base::pathError("stat", "/a", c.errnum);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.osNumber(), c.errnum);
    for (Code other :
         {Code::kNotFound, Code::kAlreadyExists, Code::kNotADirectory, Code::kPermissionDenied,
          Code::kDeadlineExceeded, Code::kCommandNotStarted}) {
      EXPECT_EQ(e.is(other), other == c.code) << static_cast<int>(other);
    }
    // Wrapped, the condition is still found; the wrapper's own is none.
    const base::Error outer = base::Error::wrap("load", e);
    EXPECT_EQ(outer.is(c.code), c.code != Code::kNone);
    EXPECT_EQ(outer.code(), Code::kNone);
  }
}

TEST(ErrnoText, WordedErrorKeepsTheCallersText) {
  const base::Error e = base::wordedErrnoError("spawn /w: No such file or directory", ENOENT);
  EXPECT_EQ(e.message(), "spawn /w: No such file or directory");
  EXPECT_TRUE(e.is(base::Code::kNotFound));
  EXPECT_EQ(base::errnoError("socket", EMFILE).message(), "socket: too many open files");
}

}  // namespace
