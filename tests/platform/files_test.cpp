/*
 * Tests the file helpers. Failures name the operation and the path and carry kNotFound. Owner-only
 * creation, appending and reading round trip, and a new file can take another file's mode.
 * openOwnPlainFile opens only a regular, singly linked file owned by this user, without following
 * links or blocking on a pipe, and returns the descriptor with its size and modification time.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/files.h"
#include "support/test_support.h"

namespace platform {
namespace {

TEST(Files, FailuresNameTheOperationAndThePath) {
  testsupport::TempDir dir("files");
  const std::string missing = dir.file("missing/x.log");
  struct Case {
    const char* name;
    base::Result<void> result;
    std::string want;
  };
  // Reduces an open result to success or its error, so all the cases share one type.
  auto opened = [](base::Result<base::UniqueFd> r) -> base::Result<void> {
    if (!r) return r.error();
    return base::success();
  };
  const Case cases[] = {
      {"append", opened(openForAppend(missing)), "open " + missing + ": no such file or directory"},
      {"create", opened(createOwnerOnly(missing)),
       "open " + missing + ": no such file or directory"},
      {"read", opened(openForRead(missing)), "open " + missing + ": no such file or directory"},
      {"rename", renameFile(missing, dir.file("y.log")),
       "rename " + missing + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result.ok());
    EXPECT_EQ(c.result.error().message(), c.want);
    EXPECT_TRUE(c.result.error().is(base::Code::kNotFound));
  }
}

TEST(Files, WrittenReadAndCreatedWithTheModeOfAnother) {
  testsupport::TempDir dir("files");
  const std::string log = dir.file("a.log");
  {
    auto fd = createOwnerOnly(log);
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(writeAll(*fd, "one\n").ok());
  }
  {
    auto fd = openForAppend(log);
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(writeAll(*fd, "two\n").ok());
  }
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // Opening for append does not change the owner-only mode set at creation.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto in = openForRead(log);
  ASSERT_TRUE(in.ok());
  char buf[16];
  // One 16-byte read gets all eight bytes of both writes; the next read returns 0 at end of file.
  auto n = readSome(*in, buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "one\ntwo\n");
  auto end = readSome(*in, buf, sizeof buf);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, 0u);

  // Any mode other than 0600 shows the copy takes its mode from the named file rather than from a
  // fixed default.
  ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
  const std::string copy = dir.file("a.log.gz");
  auto out = createWithModeOf(copy, *in, log);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// What another writer may leave in a folder of the agent's: only a regular
// file of its own with one name opens, and nothing waits or follows a link.
TEST(Files, OnlyAPlainFileOfOurOwnOpens) {
  testsupport::TempDir dir("plain");
  const std::string outside = dir.file("outside");
  ASSERT_TRUE(base::writeFileOwnerOnly(outside, "secret").ok());
  const std::string plain = dir.file("plain.json");
  ASSERT_TRUE(base::writeFileOwnerOnly(plain, "{\"n\":1}").ok());
  const timespec times[2] = {{1'700'000'000, 123456789}, {1'700'000'000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);

  const std::string link = dir.file("link.json");
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  const std::string fifo = dir.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string linkToFifo = dir.file("link-to-fifo.json");
  ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);
  const std::string hard = dir.file("hard.json");
  // The hard link gives the file a link count of 2, which is why hard.json is refused.
  ASSERT_EQ(::link(outside.c_str(), hard.c_str()), 0);
  const std::string folder = dir.file("folder.json");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string sock = dir.file("s.json");
  base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof sa.sun_path);
  std::memcpy(sa.sun_path, sock.c_str(), sock.size());
  // Binding makes a socket file at that path, one more kind of non-regular entry.
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

  auto opened = openOwnPlainFile(plain);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  // The size is seven bytes for {"n":1}, and the modification time keeps its nanoseconds.
  EXPECT_EQ(opened->size, 7);
  EXPECT_EQ(opened->modTime, base::Time::unix(1'700'000'000, 123456789));
  auto text = base::readOpenFile(opened->fd.get(), plain, 100);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "{\"n\":1}");

  struct Case {
    std::string path;
    std::string cause;
  };
  const Case cases[] = {
      {link, "a symbolic link"}, {fifo, "not a regular file"},   {linkToFifo, "a symbolic link"},
      {hard, "2 links"},         {folder, "not a regular file"}, {sock, "not a regular file"},
  };
  for (const Case& c : cases) {
    auto r = openOwnPlainFile(c.path);  // a pipe without a writer: no wait
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_TRUE(r.error().is(base::Code::kNotPlainFile)) << c.path;
    EXPECT_EQ(r.error().message(), "open " + c.path + ": " + c.cause);
  }
  auto missing = openOwnPlainFile(dir.file("missing.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(base::Code::kNotFound));

  // A file of another user, where this test may give one away.
  if (::geteuid() == 0) {
    const std::string theirs = dir.file("theirs.json");
    ASSERT_TRUE(base::writeFileOwnerOnly(theirs, "{}").ok());
    // Only root can give the file to another user id.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    auto r = openOwnPlainFile(theirs);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(base::Code::kNotPlainFile));
    EXPECT_EQ(r.error().message(), "open " + theirs + ": owned by another user");
  }
}

}  // namespace
}  // namespace platform
