/*
 * Tests base64 coding and the secret protection built on it. Decoding is checked against a file of
 * quoted inputs and expected outcomes, and encoding against fixed padded outputs and a round trip
 * of all 256 byte values. Secrets are protected once with the real machine key under a temporary
 * ProgramData, checking failure prefixes. They are also run through the fake to show that empty
 * texts bypass the platform and that errors keep their cause.
 */
#include "enterprise/secret.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "enterprise/enterprise_test_util.h"
#include "platform/data_protection.h"
#include "platform/fake/data_protection.h"

namespace enterprise {
namespace {

// Reads a text quoted as Go's strconv.Quote writes plain ASCII.
std::string unquote(const std::string& q) {
  std::string out;
  // Skips the surrounding quotes. A backslash takes the next character, mapping n and r to newline
  // and carriage return and keeping any other, such as a quote or backslash, as is.
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] != '\\') {
      out += q[i];
      continue;
    }
    char e = q[++i];
    out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
  }
  return out;
}

TEST(Base64, DecodesAsGoDoes) {
  std::ifstream in(PELAGRIN_TESTDATA_DIR "/enterprise/base64_cases.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    // Each line holds a quoted input, a tab, then either "ok " with the quoted decoded bytes or
    // "err " with the error message.
    size_t tab = line.find('\t');
    std::string input = unquote(line.substr(0, tab));
    std::string want = line.substr(tab + 1);
    auto got = base64Decode(input);
    std::string gotText = got ? "ok " + base::quote(*got) : "err " + got.error().message();
    EXPECT_EQ(gotText, want) << line;
    ++cases;
  }
  // Ensures an unreadable or empty file cannot pass with no cases run.
  EXPECT_GT(cases, 0);
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64Encode(""), "");
  EXPECT_EQ(base64Encode("f"), "Zg==");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode("foo"), "Zm9v");
  // The explicit length of 3 keeps the trailing zero byte, which a C string would drop.
  EXPECT_EQ(base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(*base64Decode(base64Encode(all)), all);
}

// The real machine-key protection under a temporary ProgramData.
class SecretTest : public ::testing::Test {
 protected:
  enttest::TempDir dir_;
  enttest::EnvVar programData_{"ProgramData", dir_.path().c_str()};
  std::shared_ptr<platform::DataProtection> machineKey_ = platform::newMachineKeyProtection();
  // Refers to the object machineKey_ owns and is declared after it, so it binds to an existing
  // object and stays valid as long as the fixture.
  platform::DataProtection& dp_ = *machineKey_;
};

TEST_F(SecretTest, RoundTripThroughTheMachineKey) {
  // Holds a multibyte UTF-8 character to show that non-ASCII text survives the round trip.
  const std::string secret = "client-secret-\xe2\x82\xac-value";
  auto prot = protectSecret(dp_, secret);
  ASSERT_TRUE(prot) << prot.error().message();
  EXPECT_NE(*prot, secret);
  // The protected form is valid base64 and must not reveal the plaintext.
  EXPECT_EQ(prot->find("client-secret"), std::string::npos);
  EXPECT_TRUE(base64Decode(*prot).ok());
  auto plain = unprotectSecret(dp_, *prot);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(*plain, secret);
  // Protecting creates the machine key file with mode 0600.
  EXPECT_EQ(enttest::fileMode(platform::machineKeyPath()), 0600u);
}

TEST_F(SecretTest, FailuresNameTheStep) {
  auto prot = protectSecret(dp_, "s3cret");
  ASSERT_TRUE(prot);

  auto notBase64 = unprotectSecret(dp_, "not base64!");
  ASSERT_FALSE(notBase64);
  EXPECT_EQ(notBase64.error().message(),
            "base64 decode failed: illegal base64 data at input byte 3");

  // Another machine: a blob made under another key.
  enttest::TempDir other;
  auto otherKey = platform::newKeyFileProtection(other.file("machine.key"));
  auto foreign = otherKey->protect("s3cret");
  ASSERT_TRUE(foreign);
  auto fromOther = unprotectSecret(dp_, base64Encode(*foreign));
  ASSERT_FALSE(fromOther);
  EXPECT_EQ(fromOther.error().message().rfind("CryptUnprotectData failed: ", 0), 0u)
      << fromOther.error().message();

  // One altered byte.
  std::string blob = *base64Decode(*prot);
  // Flipping the low bit of a middle byte must make unprotection fail rather than return altered
  // text.
  blob[blob.size() / 2] ^= 0x01;
  EXPECT_FALSE(unprotectSecret(dp_, base64Encode(blob)));
}

TEST(Secret, EmptyTextsNeverReachThePlatform) {
  auto fake = std::make_shared<platform::fake::FakeDataProtection>();
  // Empty input gives empty output without a platform call, as the call counters show.
  EXPECT_EQ(*protectSecret(*fake, ""), "");
  EXPECT_EQ(*unprotectSecret(*fake, ""), "");
  EXPECT_EQ(fake->protectCalls(), 0);
  EXPECT_EQ(fake->unprotectCalls(), 0);

  // A platform failure is wrapped with the step's name, and the platform's own error remains
  // reachable as the cause.
  fake->protectError = base::Error("the key is gone");
  auto failed = protectSecret(*fake, "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "CryptProtectData failed: the key is gone");
  ASSERT_NE(failed.error().cause(), nullptr);
  EXPECT_EQ(failed.error().cause()->message(), "the key is gone");
}

}  // namespace
}  // namespace enterprise
