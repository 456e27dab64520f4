#include "platform/code_signatures.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/trust_records.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/windows_test_support.h"

namespace platform {
namespace {

// A PKCS #7 signed message and its signer (testdata/signed_message/make.sh).
#include "platform/windows/signed_message.inc"

TEST(WindowsCodeSignatures, UnsignedFilesCarryNoSignature) {
  wintest::TempDir dir;
  wintest::writeFile(dir.file("plain.txt"), "no signature here");
  // TRUST_E_SUBJECT_FORM_UNKNOWN: no subject interface reads a text file.
  constexpr uint32_t kSubjectFormUnknown = 0x800B0003;
  const struct {
    std::string path;
    uint32_t status;
  } cases[] = {
      {dir.file("plain.txt"), kSubjectFormUnknown},
      // This test executable is built without a signature.
      {win::narrow(wintest::testExecutable()), kTrustNoSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto status = systemCodeSignatures().verifyEmbedded(c.path);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, c.status);
    // No embedded signature to read a signer from.
    auto signer = systemCodeSignatures().signerCertificate(c.path, kContentEmbeddedSignature);
    ASSERT_FALSE(signer);
    EXPECT_EQ(signer.error().message().rfind("CryptQueryObject: ", 0), 0u)
        << signer.error().message();
  }
  auto nul = systemCodeSignatures().verifyEmbedded(std::string("a\0b", 3));
  EXPECT_FALSE(nul);
}

TEST(WindowsCodeSignatures, SignerOfASignedMessage) {
  wintest::TempDir dir;
  const std::string path = dir.file("test.cat");
  wintest::writeFile(
      path, std::string_view(reinterpret_cast<const char*>(kSignedMessage), sizeof kSignedMessage));
  auto signer = systemCodeSignatures().signerCertificate(path, kContentSignedOrEmbedded);
  ASSERT_TRUE(signer) << signer.error().message();
  EXPECT_EQ(signer->subject, kSignerName);
  EXPECT_EQ(signer->thumbprint, kSignerThumbprint);
}

// Wine keeps no system catalogs: no catalog vouches for anything here, and
// the catalog's side is tested on the records the lookup reads.
TEST(WindowsCodeSignatures, CatalogRecords) {
  wintest::TempDir dir;
  wintest::writeFile(dir.file("plain.txt"), "listed nowhere");
  if (systemCodeSignatures().catalogLookupAvailable()) {
    for (const char* algorithm : {"SHA256", "SHA1"}) {
      EXPECT_EQ(systemCodeSignatures().vouchingCatalog(dir.file("plain.txt"), algorithm),
                std::nullopt);
    }
  }
  EXPECT_EQ(systemCodeSignatures().vouchingCatalog(dir.file("missing.txt"), "SHA256"),
            std::nullopt);

  const unsigned char hash[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
  EXPECT_EQ(win::upperHex(hash), "000FA5FF10");
  CATALOG_INFO info{};
  info.cbStruct = sizeof(info);
  const std::wstring cat = L"C:\\Windows\\System32\\CatRoot\\{F750E6C3}\\Package_1.cat";
  cat.copy(info.wszCatalogFile, cat.size());
  EXPECT_EQ(win::catalogPathOf(info), win::narrow(cat));
  // A path that fills the record without a terminator ends with it.
  std::fill(std::begin(info.wszCatalogFile), std::end(info.wszCatalogFile), L'a');
  EXPECT_EQ(win::catalogPathOf(info), std::string(MAX_PATH, 'a'));
}

}  // namespace
}  // namespace platform
