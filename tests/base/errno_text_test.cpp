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

}  // namespace
