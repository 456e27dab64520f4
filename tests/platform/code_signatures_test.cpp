/*
 * Checks the two CodeSignatures implementations. The first is the one systemCodeSignatures()
 * returns on this platform, which refuses every question with one message. The second is the
 * table-driven fake, which answers verification, signer and catalog questions per path and logs
 * each call in order.
 */
#include "platform/code_signatures.h"

#include <gtest/gtest.h>

#include "platform/fake/code_signatures.h"

namespace platform {
namespace {

TEST(LinuxCodeSignatures, NotAvailable) {
  CodeSignatures& cs = systemCodeSignatures();
  base::Result<uint32_t> status = cs.verifyEmbedded("/bin/sh");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "code signatures are not available on this platform");
  base::Result<SignerCertificate> cert = cs.signerCertificate("/bin/sh", kContentEmbeddedSignature);
  ASSERT_FALSE(cert.ok());
  EXPECT_EQ(cert.error().message(), "code signatures are not available on this platform");
  EXPECT_FALSE(cs.catalogLookupAvailable());
  EXPECT_FALSE(cs.vouchingCatalog("/bin/sh", "SHA256").has_value());
}

TEST(FakeCodeSignatures, AnswersFromTheTableAndRecords) {
  fake::FakeCodeSignatures cs;
  fake::FakeSignedFile signedFile;
  signedFile.trustStatus = 0;
  signedFile.signer = {"Contoso Ltd", "0123456789ABCDEF0123456789ABCDEF01234567"};
  signedFile.catalogs["SHA1"] = "C:\\cat\\x.cat";
  cs.files["C:\\a.exe"] = signedFile;

  EXPECT_EQ(*cs.verifyEmbedded("C:\\a.exe"), 0u);
  // A path missing from the table reads as unsigned rather than as an error, unlike the signer
  // query below.
  EXPECT_EQ(*cs.verifyEmbedded("C:\\unknown.exe"), kTrustNoSignature);
  EXPECT_EQ(cs.signerCertificate("C:\\a.exe", 0x400)->subject, "Contoso Ltd");
  EXPECT_FALSE(cs.signerCertificate("C:\\unknown.exe", 0x400).ok());
  EXPECT_FALSE(cs.vouchingCatalog("C:\\a.exe", "SHA256").has_value());
  EXPECT_EQ(cs.vouchingCatalog("C:\\a.exe", "SHA1").value_or(""), "C:\\cat\\x.cat");
  // Once verifyError is set it wins even for a path that is in the table.
  cs.verifyError = base::Error("wintrust missing");
  EXPECT_EQ(cs.verifyEmbedded("C:\\a.exe").error().message(), "wintrust missing");

  // Every call is logged, failed ones included, with the flag argument written in hex.
  EXPECT_EQ(cs.calls(), (std::vector<std::string>{
                            "verify C:\\a.exe", "verify C:\\unknown.exe", "signer C:\\a.exe 0x400",
                            "signer C:\\unknown.exe 0x400", "catalog C:\\a.exe SHA256",
                            "catalog C:\\a.exe SHA1", "verify C:\\a.exe"}));
  EXPECT_EQ(cs.verifyCount("C:\\a.exe"), 2u);
}

}  // namespace
}  // namespace platform
