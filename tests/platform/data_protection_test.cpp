/*
 * Exercises the key-file data protection. A 32-byte machine key is written owner-only on the first
 * protect. Each blob carries a format byte, a fresh nonce, the ciphertext and a tag, so it opens
 * only with the same key and only if unchanged. The tests cover a second object over the same
 * file, tampering, a damaged key that is left as is, eight objects racing to make the key, and the
 * machine-key path being fixed at first use.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace platform {
namespace {

using KeyDir = testsupport::TempDir;

// Returns the permission bits, with setuid, setgid and sticky included, or 0 when stat fails, so a
// missing path never matches an expected mode.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(DataProtection, KeyMadeOnFirstUseOwnerOnly) {
  KeyDir dir;
  const std::string key = dir.file("sub/machine.key");
  auto p = newKeyFileProtection(key);
  // Construction alone does not touch the disk; the key appears only on the first protect.
  EXPECT_FALSE(std::filesystem::exists(key));
  auto blob = p->protect("secret");
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
  EXPECT_EQ(modeOf(key), 0600u);
  EXPECT_EQ(modeOf(dir.file("sub")), 0700u);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("sub")),
                          std::filesystem::directory_iterator()),
            1);
  // Another object over the same key file (another run of the agent).
  auto again = newKeyFileProtection(key);
  auto plain = again->unprotect(*blob);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, "secret");
}

TEST(DataProtection, RoundTripsAndIsNeverTheText) {
  KeyDir dir;
  auto p = newKeyFileProtection(dir.file("machine.key"));
  const std::string texts[] = {"", "x", "Bearer eyJhbGciOi", std::string(5000, 'a'),
                               std::string("nul\0inside", 10)};
  for (const auto& t : texts) {
    auto blob = p->protect(t);
    ASSERT_TRUE(blob);
    // A short text may turn up in random bytes by chance; a long one may not.
    if (t.size() >= 8) {
      EXPECT_EQ(blob->find(t), std::string::npos);
    }
    // The overhead is 29 bytes. The offsets used in AlteredOrForeignBlobsFail put the format byte
    // at 0 and the ciphertext from 13, which leaves a 16-byte tag at the end. For "x" the blob is
    // therefore 30 bytes.
    EXPECT_EQ(blob->size(), t.size() + 29);
    EXPECT_EQ(*p->unprotect(*blob), t);
  }
  // A fresh nonce each time.
  EXPECT_NE(*p->protect("same"), *p->protect("same"));
}

TEST(DataProtection, AlteredOrForeignBlobsFail) {
  KeyDir dir;
  auto p = newKeyFileProtection(dir.file("a.key"));
  auto other = newKeyFileProtection(dir.file("b.key"));
  std::string blob = *p->protect("the secret text");
  struct Case {
    const char* name;
    size_t offset;
  };
  // Flipping one bit in any region must fail the check; offset 16 is the fourth ciphertext byte.
  const Case cases[] = {
      {"format byte", 0}, {"nonce", 5}, {"ciphertext", 13 + 3}, {"tag", blob.size() - 1}};
  for (const auto& c : cases) {
    std::string altered = blob;
    altered[c.offset] ^= 0x20;
    EXPECT_FALSE(p->unprotect(altered)) << c.name;
  }
  EXPECT_FALSE(p->unprotect(blob.substr(0, blob.size() - 1)));
  EXPECT_FALSE(p->unprotect(""));
  // 28 bytes is one short of the 29-byte minimum, so the blob is too short even for an empty text.
  EXPECT_FALSE(p->unprotect(std::string(28, '\x01')));
  auto foreign = other->unprotect(blob);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message(),
            "protected data was altered or made with another machine key");
}

TEST(DataProtection, DamagedKeyIsAnErrorAndStays) {
  KeyDir dir;
  const std::string key = dir.file("machine.key");
  { std::ofstream(key) << "short"; }
  auto p = newKeyFileProtection(key);
  auto blob = p->protect("x");
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().message(), "machine key " + key + " is damaged (not 32 bytes)");
  // The bad key is left at its 5 bytes rather than being overwritten with a fresh one.
  EXPECT_EQ(std::filesystem::file_size(key), 5u);
}

TEST(DataProtection, ConcurrentFirstUseAgreesOnOneKey) {
  KeyDir dir;
  const std::string key = dir.file("machine.key");
  std::vector<std::shared_ptr<DataProtection>> objects;
  std::vector<std::string> blobs(8);
  // "tN", built by appending: g++ 12 warns falsely (-Wrestrict) on "t" + string.
  auto plain = [](int i) { return std::string("t").append(std::to_string(i)); };
  // All eight objects exist before any of them makes the key, so each one's first protect races to
  // create it.
  for (int i = 0; i < 8; ++i) objects.push_back(newKeyFileProtection(key));
  {
    // The jthreads join when this vector leaves scope, so every blob is written before the checks
    // below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] { blobs[i] = *objects[i]->protect(plain(i)); });
    }
  }
  for (int i = 0; i < 8; ++i) {
    // Each blob is opened by a different object, which works only if all eight ended up with the
    // same key bytes.
    EXPECT_EQ(*objects[(i + 1) % 8]->unprotect(blobs[i]), plain(i));
  }
}

TEST(DataProtection, MachineKeyUnderTheProductFolderAsItIsAtFirstUse) {
  KeyDir dir;
  // Made before ProgramData names the folder: the path is taken at first use.
  auto protection = newMachineKeyProtection();
  std::optional<std::string> blob;
  {
    testsupport::EnvVar programData("ProgramData", dir.file("pd").c_str());
    EXPECT_EQ(machineKeyPath(), dir.file("pd") + "/Pelagrin/machine.key");
    auto made = protection->protect("x");
    ASSERT_TRUE(made);
    blob = *made;
    EXPECT_TRUE(std::filesystem::exists(dir.file("pd/Pelagrin/machine.key")));
  }
  // From then on that key, whatever ProgramData says.
  testsupport::EnvVar elsewhere("ProgramData", dir.file("other").c_str());
  // The key path was fixed at the first protect, so the new ProgramData is ignored and no folder
  // appears under it.
  auto plain = protection->unprotect(*blob);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, "x");
  EXPECT_TRUE(protection->protect("y"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("other")));
}

}  // namespace
}  // namespace platform
