#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto in = openForRead(log);
  ASSERT_TRUE(in.ok());
  char buf[16];
  auto n = readSome(*in, buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "one\ntwo\n");
  auto end = readSome(*in, buf, sizeof buf);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, 0u);

  ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
  const std::string copy = dir.file("a.log.gz");
  auto out = createWithModeOf(copy, *in, log);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace platform
