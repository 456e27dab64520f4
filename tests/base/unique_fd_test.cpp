#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A fresh descriptor (the read end of a pipe, whose write end is closed).
int freshFd() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return -1;
  ::close(p[1]);
  return p[0];
}

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce) {
  // Each row hands `a` (owning the descriptor first) to what it does; then
  // the descriptor is open only when the row says it still has an owner.
  struct Row {
    const char* name;
    std::function<void(base::UniqueFd& a, base::UniqueFd& keeper)> act;
    bool stillOpen;
  } rows[] = {
      {"dropped", [](base::UniqueFd& a, base::UniqueFd&) { base::UniqueFd gone = std::move(a); },
       false},
      {"moved to a keeper", [](base::UniqueFd& a, base::UniqueFd& k) { k = std::move(a); }, true},
      {"moved onto itself",
       [](base::UniqueFd& a, base::UniqueFd& k) {
         base::UniqueFd& same = a;
         a = std::move(same);
         k = std::move(a);
       },
       true},
      {"reset", [](base::UniqueFd& a, base::UniqueFd&) { a.reset(); }, false},
      {"reset to its own number",
       [](base::UniqueFd& a, base::UniqueFd& k) {
         a.reset(a.get());
         k = std::move(a);
       },
       true},
      {"released", [](base::UniqueFd& a, base::UniqueFd& k) { k.reset(a.release()); }, true},
      {"closed", [](base::UniqueFd& a, base::UniqueFd&) { EXPECT_EQ(a.close(), 0); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const int fd = freshFd();
    ASSERT_GE(fd, 0);
    {
      base::UniqueFd keeper;
      {
        base::UniqueFd a(fd);
        r.act(a, keeper);
      }
      EXPECT_EQ(isOpen(fd), r.stillOpen);
      if (r.stillOpen) {
        EXPECT_EQ(keeper.get(), fd);
      }
    }
    EXPECT_FALSE(isOpen(fd));
  }
}

TEST(UniqueFd, TakingANewDescriptorClosesTheOldOne) {
  const int first = freshFd();
  const int second = freshFd();
  base::UniqueFd a(first);
  base::UniqueFd b(second);
  a = std::move(b);
  EXPECT_FALSE(isOpen(first));
  EXPECT_TRUE(isOpen(second));
  EXPECT_EQ(a.get(), second);
  EXPECT_FALSE(b.valid());
}

// A failed close is reported and not tried again: the number is given up
// with the first call, whatever it answered.
TEST(UniqueFd, FailedCloseIsReportedOnce) {
  const int fd = freshFd();
  base::UniqueFd a(fd);
  ASSERT_EQ(::close(fd), 0);  // closed behind its back
  EXPECT_EQ(a.close(), EBADF);
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(a.close(), 0);
}

}  // namespace
