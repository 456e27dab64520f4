#include "monitor/signer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fake/code_signatures.h"
#include "platform/fake/file_stamps.h"
#include "support/test_support.h"

namespace monitor {
namespace {

using platform::FileStamp;
using platform::fake::FakeCodeSignatures;
using platform::fake::FakeFileStamps;
using platform::fake::FakeSignedFile;

const char kThumb[] = "0123456789ABCDEF0123456789ABCDEF01234567";
const char kCatThumb[] = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";

class Signer : public ::testing::Test {
 protected:
  void SetUp() override {
    static int runs = 0;
    run_ = ++runs;
  }

  // A path of this run's own.
  std::string path(const std::string& name) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("C:\\") + info->name() + std::to_string(run_) + "\\" + name;
  }

  FakeCodeSignatures sigs_;
  FakeFileStamps stamps_;
  SignerCache cache_{sigs_, stamps_};
  int run_ = 0;
};

std::string errText(const signerResult& r) { return r.Err ? r.Err->message() : ""; }

TEST_F(Signer, DecisionTree) {
  struct Case {
    const char* name;
    FakeSignedFile file;
    bool catalogsAvailable;
    bool trusted;
    bool catalog;
    const char* subject;
    const char* thumbprint;
    const char* err;
  };
  auto embedded = [](platform::SignerCertificate cert) {
    FakeSignedFile f;
    f.trustStatus = 0;
    f.signer = std::move(cert);
    return f;
  };
  auto unreadable = [](FakeSignedFile f, const char* err) {
    f.signerError = base::Error(err);
    return f;
  };
  auto inCatalog = [](std::map<std::string, std::string> catalogs) {
    FakeSignedFile f;
    f.catalogs = std::move(catalogs);
    return f;
  };
  auto status = [](uint32_t s) {
    FakeSignedFile f;
    f.trustStatus = s;
    return f;
  };
  const Case cases[] = {
      {"embedded signature", embedded({"Contoso Ltd", kThumb}), true, true, false, "Contoso Ltd",
       kThumb, ""},
      {"embedded, signer unreadable",
       unreadable(embedded({}), "CryptMsgGetParam: signer info size 0"), true, true, false, "", "",
       "CryptMsgGetParam: signer info size 0"},
      {"embedded, signer without subject and thumbprint", embedded({"", ""}), true, true, false, "",
       "", "signer cert found but subject and thumbprint both empty"},
      {"embedded, thumbprint only", embedded({"", kThumb}), true, true, false, "", kThumb, ""},
      {"catalog SHA256", inCatalog({{"SHA256", "C:\\cat\\nt5.cat"}, {"SHA1", "C:\\cat\\old.cat"}}),
       true, true, true, "Microsoft Windows", kCatThumb, ""},
      {"catalog SHA1 only", inCatalog({{"SHA1", "C:\\cat\\old.cat"}}), true, true, true,
       "Microsoft Windows Publisher", "", ""},
      {"catalog signer unreadable", inCatalog({{"SHA256", "C:\\cat\\broken.cat"}}), true, true,
       true, "", "", "CertFindCertificateInStore: Cannot find object or property."},
      {"unsigned, no catalog", status(platform::kTrustNoSignature), true, false, false, "", "",
       "no embedded authenticode signature and no vouching catalog"},
      {"unsigned, catalogs unavailable", inCatalog({{"SHA256", "C:\\cat\\nt5.cat"}}), false, false,
       false, "", "", "no embedded authenticode signature and no vouching catalog"},
      {"rejected signature", status(0x80096010), true, false, false, "", "",
       "untrusted signature: WinVerifyTrust 0x80096010"},
      {"rejected, small status", status(0x1), true, false, false, "", "",
       "untrusted signature: WinVerifyTrust 0x00000001"},
  };
  sigs_.files["C:\\cat\\nt5.cat"] = embedded({"Microsoft Windows", kCatThumb});
  sigs_.files["C:\\cat\\old.cat"] = embedded({"Microsoft Windows Publisher", ""});
  sigs_.files["C:\\cat\\broken.cat"] =
      unreadable(FakeSignedFile{}, "CertFindCertificateInStore: Cannot find object or property.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path(c.name);
    sigs_.files[p] = c.file;
    sigs_.catalogsAvailable = c.catalogsAvailable;
    signerResult r = verifyAuthenticode(sigs_, p);
    EXPECT_EQ(r.Trusted, c.trusted);
    EXPECT_EQ(r.Catalog, c.catalog);
    EXPECT_EQ(r.Subject, c.subject);
    EXPECT_EQ(r.Thumbprint, c.thumbprint);
    EXPECT_EQ(errText(r), c.err);
  }
}

TEST_F(Signer, CallsInOrder) {
  std::string p = path("a.exe");
  FakeSignedFile f;
  f.catalogs["SHA1"] = "C:\\cat\\x.cat";
  sigs_.files[p] = f;
  sigs_.files["C:\\cat\\x.cat"].signer = {"Microsoft Windows", kCatThumb};
  signerResult r = verifyAuthenticode(sigs_, p);
  EXPECT_TRUE(r.Trusted);
  EXPECT_EQ(sigs_.calls(),
            (std::vector<std::string>{"verify " + p, "catalogs?", "catalog " + p + " SHA256",
                                      "catalog " + p + " SHA1", "signer C:\\cat\\x.cat 0x500"}));
  sigs_.clearCalls();
  sigs_.files[p].trustStatus = 0;
  sigs_.files[p].signer = {"Contoso", kThumb};
  (void)verifyAuthenticode(sigs_, p);
  EXPECT_EQ(sigs_.calls(), (std::vector<std::string>{"verify " + p, "signer " + p + " 0x400"}));
}

TEST_F(Signer, CheckThatCannotRunAndBadPath) {
  sigs_.verifyError = base::Error("wintrust.dll not found");
  signerResult r = verifyAuthenticode(sigs_, path("a.exe"));
  EXPECT_FALSE(r.Trusted);
  EXPECT_EQ(errText(r), "wintrust.dll not found");

  sigs_.clearCalls();
  signerResult z = verifyAuthenticode(sigs_, std::string("C:\\a\0.exe", 9));
  EXPECT_FALSE(z.Trusted);
  EXPECT_EQ(errText(z), "invalid argument");
  EXPECT_TRUE(sigs_.calls().empty());
}

TEST_F(Signer, CachedUntilTheStampChanges) {
  std::string p = path("reader.exe");
  sigs_.files[p].trustStatus = 0;
  sigs_.files[p].signer = {"Contoso Ltd", kThumb};
  const base::Time t = base::Time::fromUnixNano(1700000000000000000);
  const FileStamp base{4096, t, t, 7, 1001};
  stamps_.set(p, base);

  signerResult first = cache_.verifySigner(p);
  EXPECT_TRUE(first.Trusted);
  EXPECT_EQ(first.Subject, "Contoso Ltd");
  signerResult again = cache_.verifySigner(p);
  EXPECT_EQ(again.Subject, "Contoso Ltd");
  EXPECT_EQ(sigs_.verifyCount(p), 1u);

  struct Change {
    const char* name;
    FileStamp stamp;
  };
  const Change changes[] = {
      {"size", {4097, base.modTime, base.changeTime, 7, 1001}},
      {"modification time", {4097, base.modTime.add(base::kNanosecond), base.changeTime, 7, 1001}},
      // A same-size replacement with its modification time put back.
      {"change time",
       {4097, base.modTime.add(base::kNanosecond), base.changeTime.add(base::kNanosecond * 5), 7,
        1001}},
      {"file id",
       {4097, base.modTime.add(base::kNanosecond), base.changeTime.add(base::kNanosecond * 5), 7,
        2002}},
      {"volume",
       {4097, base.modTime.add(base::kNanosecond), base.changeTime.add(base::kNanosecond * 5), 8,
        2002}},
  };
  size_t want = 1;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    stamps_.set(p, c.stamp);
    (void)cache_.verifySigner(p);
    EXPECT_EQ(sigs_.verifyCount(p), ++want);
    (void)cache_.verifySigner(p);  // the new stamp is cached
    EXPECT_EQ(sigs_.verifyCount(p), want);
  }
}

TEST_F(Signer, FailuresAreCachedToo) {
  std::string p = path("unsigned.exe");
  stamps_.set(p, FileStamp{10, base::Time::fromUnixNano(20), base::Time::fromUnixNano(30), 1, 2});
  signerResult r1 = cache_.verifySigner(p);
  signerResult r2 = cache_.verifySigner(p);
  EXPECT_FALSE(r2.Trusted);
  EXPECT_EQ(errText(r2), "no embedded authenticode signature and no vouching catalog");
  EXPECT_EQ(errText(r1), errText(r2));
  EXPECT_EQ(sigs_.verifyCount(p), 1u);
}

TEST_F(Signer, UnreadableStatusIsNotCached) {
  std::string placeholder = "<pid 4242 (exited/denied)>";
  int verifies = 0;
  SignerCache cache(sigs_, stamps_, [&](const std::string&) {
    ++verifies;
    signerResult r;
    r.Trusted = true;
    return r;
  });
  signerResult r = cache.verifySigner(placeholder);
  EXPECT_FALSE(r.Trusted);
  EXPECT_EQ(errText(r), "cannot stat image for signature verification");
  EXPECT_EQ(r.Subject, "");
  EXPECT_EQ(verifies, 0);

  // Once the file can be read it is verified: nothing was cached for it.
  std::string p = path("late.exe");
  EXPECT_EQ(errText(cache.verifySigner(p)), "cannot stat image for signature verification");
  stamps_.set(p, FileStamp{1, base::Time::fromUnixNano(2), base::Time::fromUnixNano(3), 4, 5});
  EXPECT_TRUE(cache.verifySigner(p).Trusted);
  EXPECT_EQ(verifies, 1);
}

TEST_F(Signer, PathIsTheKeyExactly) {
  std::string upper = path("Chrome.exe");
  std::string lower = path("chrome.exe");
  stamps_.set(upper, FileStamp{1, base::Time::fromUnixNano(2), base::Time::fromUnixNano(3), 4, 5});
  stamps_.set(lower, FileStamp{1, base::Time::fromUnixNano(2), base::Time::fromUnixNano(3), 4, 5});
  std::vector<std::string> verified;
  SignerCache cache(sigs_, stamps_, [&](const std::string& p) {
    verified.push_back(p);
    return signerResult{};
  });
  (void)cache.verifySigner(upper);
  (void)cache.verifySigner(lower);
  (void)cache.verifySigner(upper);
  EXPECT_EQ(verified, (std::vector<std::string>{upper, lower}));
}

TEST_F(Signer, StampText) {
  std::string p = path("s.exe");
  stamps_.set(p, FileStamp{4096, base::Time::fromUnixNano(1700000000123456789),
                           base::Time::fromUnixNano(1700000001000000000), 66306, 131});
  EXPECT_EQ(signerStamp(stamps_, p).value_or(""),
            "1700000000123456789|4096|1700000001000000000|66306:131");
  EXPECT_FALSE(signerStamp(stamps_, path("missing.exe")).has_value());
}

// On this machine's real file stamps: a same-size replacement whose
// modification time was put back is verified again.
TEST_F(Signer, RealFileReplacedWithTimePutBack) {
  SignerCache cache(sigs_, platform::systemFileStamps());
  namespace fs = std::filesystem;
  testsupport::TempDir dir("signer");
  std::string image = dir.file("reader.exe");
  testsupport::writeFile(image, "signed");
  ASSERT_TRUE(testsupport::setModTime(image, 1700000000));
  sigs_.files[image].trustStatus = 0;
  sigs_.files[image].signer = {"Contoso Ltd", kThumb};

  EXPECT_TRUE(cache.verifySigner(image).Trusted);
  EXPECT_TRUE(cache.verifySigner(image).Trusted);
  EXPECT_EQ(sigs_.verifyCount(image), 1u);

  std::string swap = dir.file("swap");
  testsupport::writeFile(swap, "forged");
  ASSERT_TRUE(testsupport::setModTime(swap, 1700000000));
  fs::rename(swap, image);
  sigs_.files[image].trustStatus = 0x80096010;
  signerResult after = cache.verifySigner(image);
  EXPECT_FALSE(after.Trusted);
  EXPECT_EQ(sigs_.verifyCount(image), 2u);
}

}  // namespace
}  // namespace monitor
