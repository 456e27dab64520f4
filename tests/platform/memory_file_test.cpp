/*
 * Tests a memory-backed file that MemoryFileWriter fills in pieces and then seals into a
 * descriptor. Once sealed, its size is the sum of the appends, writes through a duplicate
 * descriptor fail, and a mapping shows the bytes. sealedFileSize refuses any descriptor that is
 * not a sealed memory file, such as a pipe end.
 */
#include "platform/memory_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/child_process.h"

namespace platform {
namespace {

TEST(MemoryFile, FilledInPiecesThenSealed) {
  auto w = MemoryFileWriter::create("test-memory-file", "test file");
  ASSERT_TRUE(w) << w.error().message();
  ASSERT_TRUE(w->append("hello, "));
  ASSERT_TRUE(w->append(std::string(100000, 'x')));
  auto fd = w->seal();
  ASSERT_TRUE(fd) << fd.error().message();
  auto size = sealedFileSize(fd->get());
  ASSERT_TRUE(size) << size.error().message();
  // The first append, "hello, ", is 7 bytes and the second is 100000, so the size is 100007.
  EXPECT_EQ(*size, 7u + 100000u);
  // Sealed: no more writing, also not through a second descriptor.
  auto copy = duplicateDescriptor(fd->get());
  ASSERT_TRUE(copy);
  EXPECT_LT(::write(copy->get(), "x", 1), 0);
  MappedFile map(std::move(*copy));
  ASSERT_TRUE(map.ok());
  // The first 8 bytes span the join of the two appends, so the pieces land back to back.
  EXPECT_EQ(map.bytes().substr(0, 8), "hello, x");
}

TEST(MemoryFile, OnlyASealedFileHasASize) {
  auto p = platform::pipe();
  ASSERT_TRUE(p);
  auto size = sealedFileSize(p->readEnd.get());
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().message(), "memory file not sealed");
}

}  // namespace
}  // namespace platform
