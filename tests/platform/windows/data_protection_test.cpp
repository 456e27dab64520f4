#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

TEST(WindowsDataProtection, MachineScopeRoundTrips) {
  DataProtection& dp = systemDataProtection();
  const std::string texts[] = {"x", "client-secret-value", std::string(5000, 'a'),
                               std::string("nul\0inside", 10)};
  for (const std::string& t : texts) {
    auto blob = dp.protect(t);
    ASSERT_TRUE(blob) << blob.error().message();
    if (t.size() >= 8) {
      EXPECT_EQ(blob->find(t), std::string::npos);
    }
    auto plain = dp.unprotect(*blob);
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_EQ(*plain, t);
  }
}

// The offset of each field of a protected blob that decides whether it
// opens: its key's salt, its ciphertext and its signature. The layout is
// the system's: version, provider, key version, key id, flags, description,
// cipher and its key length, salt, HMAC key, hash and its length, then the
// salt of the session key, the data and the signature, each counted.
struct BlobFields {
  size_t sessionSalt = 0, data = 0, signature = 0;
};

uint32_t u32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

BlobFields fieldsOf(const std::string& b) {
  size_t at = 4 + 16 + 4 + 16 + 4;  // version, provider, key version, key id, flags
  at += 4 + u32At(b, at);           // description
  at += 4 + 4;                      // cipher, its key length
  at += 4 + u32At(b, at);           // salt
  at += 4 + u32At(b, at);           // HMAC key
  at += 4 + 4;                      // hash, its length
  BlobFields f;
  f.sessionSalt = at + 4;
  at += 4 + u32At(b, at);
  f.data = at + 4;
  at += 4 + u32At(b, at);
  f.signature = at + 4;
  return f;
}

// Wine's data protection has one key for every prefix, so a blob of another
// machine cannot be shown here; a blob whose session key is derived from
// another salt is one made under another key.
TEST(WindowsDataProtection, BlobOfAnotherKeyOrAlteredIsRefused) {
  DataProtection& dp = systemDataProtection();
  auto blob = dp.protect("secret of this machine");
  ASSERT_TRUE(blob) << blob.error().message();
  const BlobFields f = fieldsOf(*blob);
  ASSERT_LT(f.signature, blob->size());
  const struct {
    const char* name;
    size_t at;
  } rows[] = {
      {"another session key", f.sessionSalt},
      {"ciphertext", f.data},
      {"signature", f.signature},
      {"truncated", blob->size()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bad = *blob;
    if (row.at < bad.size()) {
      bad[row.at] = static_cast<char>(bad[row.at] ^ 0x01);
    } else {
      bad.resize(bad.size() - 1);
    }
    auto plain = dp.unprotect(bad);
    ASSERT_FALSE(plain);
    EXPECT_FALSE(plain.error().message().empty());
  }
}

TEST(WindowsDataProtection, KeyFileStandInRoundTripsAndRefusesAnotherKey) {
  wintest::TempDir dir;
  auto p = newKeyFileProtection(dir.file("sub\\machine.key"));
  auto blob = p->protect("secret");
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(blob->size(), 6u + 29u);
  EXPECT_EQ(wintest::readFile(dir.file("sub\\machine.key")).size(), 32u);
  // Another run over the same key file opens it; another key does not.
  auto again = newKeyFileProtection(dir.file("sub\\machine.key"));
  auto plain = again->unprotect(*blob);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, "secret");
  auto other = newKeyFileProtection(dir.file("other.key"));
  auto refused = other->unprotect(*blob);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "protected data was altered or made with another machine key");
  // A key file of another size is an error, never replaced.
  wintest::writeFile(dir.file("short.key"), "too short");
  auto damaged = newKeyFileProtection(dir.file("short.key"))->protect("x");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(wintest::readFile(dir.file("short.key")), "too short");
}

}  // namespace
}  // namespace platform
