// Code signatures on Windows: the trust provider (WinVerifyTrust) with the
// generic verify action, the signer certificate of a signed object through
// crypt32, and the system catalogs through the catalog administrator.
#include "platform/code_signatures.h"

#include <vector>

#include "base/format.h"
#include "platform/windows/error_text.h"
#include "platform/windows/system_library.h"
#include "platform/windows/trust_records.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

// Each entry point is looked up by name in its system library rather than linked at build time. An
// object tests false when the system lacks the function, and missing() gives the error to return;
// every public method below checks this before it calls.
const win::SystemFunction<decltype(::WinVerifyTrust)> winVerifyTrust(L"wintrust.dll",
                                                                     "WinVerifyTrust");
const win::SystemFunction<decltype(::CryptCATAdminAcquireContext2)> catAdminAcquire(
    L"wintrust.dll", "CryptCATAdminAcquireContext2");
const win::SystemFunction<decltype(::CryptCATAdminCalcHashFromFileHandle2)> catAdminHash(
    L"wintrust.dll", "CryptCATAdminCalcHashFromFileHandle2");
const win::SystemFunction<decltype(::CryptCATAdminEnumCatalogFromHash)> catAdminEnum(
    L"wintrust.dll", "CryptCATAdminEnumCatalogFromHash");
const win::SystemFunction<decltype(::CryptCATCatalogInfoFromContext)> catInfo(
    L"wintrust.dll", "CryptCATCatalogInfoFromContext");
const win::SystemFunction<decltype(::CryptCATAdminReleaseCatalogContext)> catReleaseCatalog(
    L"wintrust.dll", "CryptCATAdminReleaseCatalogContext");
const win::SystemFunction<decltype(::CryptCATAdminReleaseContext)> catReleaseAdmin(
    L"wintrust.dll", "CryptCATAdminReleaseContext");

// The crypt32 functions that signerCertificate calls. missingCrypt32 checks all of them once,
// before the first call of any.
const win::SystemFunction<decltype(::CryptQueryObject)> cryptQueryObject(L"crypt32.dll",
                                                                         "CryptQueryObject");
const win::SystemFunction<decltype(::CryptMsgGetParam)> cryptMsgGetParam(L"crypt32.dll",
                                                                         "CryptMsgGetParam");
const win::SystemFunction<decltype(::CryptMsgClose)> cryptMsgClose(L"crypt32.dll", "CryptMsgClose");
const win::SystemFunction<decltype(::CertFindCertificateInStore)> certFind(
    L"crypt32.dll", "CertFindCertificateInStore");
const win::SystemFunction<decltype(::CertGetNameStringW)> certGetName(L"crypt32.dll",
                                                                      "CertGetNameStringW");
const win::SystemFunction<decltype(::CertGetCertificateContextProperty)> certGetProperty(
    L"crypt32.dll", "CertGetCertificateContextProperty");
const win::SystemFunction<decltype(::CertFreeCertificateContext)> certFree(
    L"crypt32.dll", "CertFreeCertificateContext");
const win::SystemFunction<decltype(::CertCloseStore)> certCloseStore(L"crypt32.dll",
                                                                     "CertCloseStore");

// The action GUID is a brace initializer, so it is built into a local GUID here. Each caller gets
// its own non-const copy, which WinVerifyTrust's GUID pointer parameter needs.
GUID verifyAction() {
  GUID g = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return g;
}

// Verifies, keeps the status, then releases the provider's state.
uint32_t verify(win::TrustData& trust) {
  // The first call verifies under whatever state action the record came with. Its status is the
  // result: 0 means the signature or catalog membership verified, and any other value is the
  // provider's failure code.
  GUID action = verifyAction();
  auto* data = reinterpret_cast<WINTRUST_DATA*>(&trust);
  // INVALID_HANDLE_VALUE as the window means there is no interactive user, so the provider shows
  // no prompt.
  const LONG status = winVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data);
  // A second call with the close action frees what the first call left in the record. Its own
  // return value is ignored, so a failed release never changes the status returned.
  trust.data.dwStateAction = WTD_STATEACTION_CLOSE;
  winVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data);
  return static_cast<uint32_t>(status);
}

// The first call, with no buffer, returns the length in wide characters with the terminator
// counted. The second call fills a buffer of exactly that length. A failure or an empty name gives
// an empty string.
std::string simpleDisplayName(PCCERT_CONTEXT cert) {
  const DWORD n = certGetName(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (n < 2) return std::string();  // only the terminator, or a failure
  std::wstring buf(n, L'\0');
  certGetName(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, buf.data(), n);
  return win::narrow(buf);
}

// The certificate's SHA-1 hash property is read in two calls: first for its size, then into a
// buffer of that size. The buffer is trimmed to the size the second call reports. Any failure
// gives an empty string, not an error.
std::string thumbprint(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!certGetProperty(cert, CERT_SHA1_HASH_PROP_ID, nullptr, &size) || size == 0) return "";
  std::vector<unsigned char> hash(size);
  if (!certGetProperty(cert, CERT_SHA1_HASH_PROP_ID, hash.data(), &size)) return "";
  hash.resize(size);
  return win::upperHex(hash);
}

// A catalog administrator's context, a catalog's and a file, released in
// the reverse order of their making.
struct CatalogLookup {
  // The admin context must still be open when the catalog context is released through it. The file
  // handle closes after both, when the member is destroyed after the destructor body.
  HCATADMIN admin = nullptr;
  HCATINFO catalog = nullptr;
  win::UniqueHandle file;
  ~CatalogLookup() {
    if (catalog != nullptr) catReleaseCatalog(admin, catalog, 0);
    if (admin != nullptr) catReleaseAdmin(admin, 0);
  }
};

class WindowsCodeSignatures : public CodeSignatures {
 public:
  // The provider's status comes back as a value, not an error. The Result holds an error only when
  // WinVerifyTrust is absent or the path cannot be made wide.
  base::Result<uint32_t> verifyEmbedded(const std::string& path) override {
    if (!winVerifyTrust) return winVerifyTrust.missing();
    auto wpath = win::wideString(path);
    if (!wpath) return wpath.error();
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = wpath->c_str();
    win::TrustData trust = win::fileTrustData(file);
    return verify(trust);
  }

  // `contentFlags` picks which kinds of signed content CryptQueryObject accepts, and only the
  // binary form is accepted. The result comes from the first signer (index 0) in the message,
  // found by issuer and serial number in the message's own certificate store. Either string of the
  // result can be empty.
  base::Result<SignerCertificate> signerCertificate(const std::string& path,
                                                    uint32_t contentFlags) override {
    if (const base::Error* missing = missingCrypt32()) return *missing;
    auto wpath = win::wideString(path);
    if (!wpath) return base::errorf("CryptQueryObject: %v", wpath.error());
    HCERTSTORE store = nullptr;
    HCRYPTMSG msg = nullptr;
    if (!cryptQueryObject(CERT_QUERY_OBJECT_FILE, wpath->c_str(), contentFlags,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &msg,
                          nullptr)) {
      return base::errorf("CryptQueryObject: %v", win::bareError(::GetLastError()));
    }
    // Released in the reverse order: the certificate, the message, the store.
    PCCERT_CONTEXT cert = nullptr;
    // The members are references, so the certificate found later in this function is freed too.
    // The destructor runs on every return from here on.
    struct Release {
      HCERTSTORE& store;
      HCRYPTMSG& msg;
      PCCERT_CONTEXT& cert;
      ~Release() {
        if (cert != nullptr) certFree(cert);
        if (msg != nullptr) cryptMsgClose(msg);
        if (store != nullptr) certCloseStore(store, 0);
      }
    } release{store, msg, cert};

    DWORD size = 0;
    // A size query; its return value is not checked, and a size left at 0 stands for its failure.
    cryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size);
    if (size == 0) return base::Error("CryptMsgGetParam: signer info size 0");
    std::vector<unsigned char> buf(size);
    if (!cryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, buf.data(), &size)) {
      return base::errorf("CryptMsgGetParam: %v", win::bareError(::GetLastError()));
    }
    // `signer` points into `buf`. The issuer and serial blobs copied into `find` keep pointing
    // there, so `buf` must live until certFind returns.
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buf.data());
    // Only the issuer and the serial number are read by the search.
    CERT_INFO find{};
    find.Issuer = signer->Issuer;
    find.SerialNumber = signer->SerialNumber;
    cert = certFind(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SUBJECT_CERT,
                    &find, nullptr);
    if (cert == nullptr) {
      return base::errorf("CertFindCertificateInStore: %v", win::bareError(::GetLastError()));
    }
    return SignerCertificate{simpleDisplayName(cert), thumbprint(cert)};
  }

  // These are exactly the functions vouchingCatalog calls.
  bool catalogLookupAvailable() override {
    return catAdminAcquire && catAdminHash && catAdminEnum && catInfo && catReleaseCatalog &&
           catReleaseAdmin && winVerifyTrust;
  }

  // The steps are: open the file, hash it with a catalog admin for the named algorithm, and take
  // the first system catalog that lists that hash. The file is then verified as a member of that
  // catalog. The catalog's path is returned only when that verification status is 0; every failure
  // gives nullopt with no reason.
  std::optional<std::string> vouchingCatalog(const std::string& path,
                                             std::string_view hashAlgorithm) override {
    if (!catalogLookupAvailable()) return std::nullopt;
    auto wpath = win::wideString(path);
    auto walgorithm = win::wideString(hashAlgorithm);
    if (!wpath || !walgorithm) return std::nullopt;
    CatalogLookup l;
    l.file.reset(::CreateFileW(wpath->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!l.file) return std::nullopt;
    // A failed acquire may leave anything in the context, so it is cleared to keep the destructor
    // from releasing it.
    if (!catAdminAcquire(&l.admin, nullptr, walgorithm->c_str(), nullptr, 0)) {
      l.admin = nullptr;
      return std::nullopt;
    }
    DWORD size = 0;
    catAdminHash(l.admin, l.file.get(), &size, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> hash(size);
    if (!catAdminHash(l.admin, l.file.get(), &size, hash.data(), 0)) return std::nullopt;
    // A null previous catalog asks for the first catalog containing the hash. Only that one is
    // tried, even if others list the same hash.
    l.catalog = catAdminEnum(l.admin, hash.data(), size, 0, nullptr);
    if (l.catalog == nullptr) return std::nullopt;
    CATALOG_INFO info{};
    info.cbStruct = sizeof(info);
    if (!catInfo(l.catalog, &info, 0)) return std::nullopt;

    const std::wstring catalogPath(info.wszCatalogFile);
    // The member tag is the file's hash in upper-case hex; the hash is passed again as bytes
    // below.
    const std::wstring tag = win::wide(win::upperHex(hash));
    WINTRUST_CATALOG_INFO member{};
    member.cbStruct = sizeof(member);
    member.dwCatalogVersion = 0;
    member.pcwszCatalogFilePath = catalogPath.c_str();
    member.pcwszMemberTag = tag.c_str();
    member.pcwszMemberFilePath = wpath->c_str();
    member.hMemberFile = l.file.get();
    member.pbCalculatedFileHash = hash.data();
    member.cbCalculatedFileHash = size;
    member.hCatAdmin = l.admin;
    win::TrustData trust = win::catalogTrustData(member);
    if (verify(trust) != 0) return std::nullopt;
    return win::catalogPathOf(info);
  }

 private:
  // The error of a crypt32 function the system lacks; null when it has all.
  const base::Error* missingCrypt32() {
    // Computed once, on the first call, and kept for the process's life. When CryptQueryObject is
    // missing its own error is given; when any other function is missing, the error is
    // cryptMsgGetParam's.
    static const std::optional<base::Error> missing = []() -> std::optional<base::Error> {
      if (!cryptQueryObject) return cryptQueryObject.missing();
      if (!cryptMsgGetParam || !cryptMsgClose || !certFind || !certGetName || !certGetProperty ||
          !certFree || !certCloseStore) {
        return cryptMsgGetParam.missing();
      }
      return std::nullopt;
    }();
    return missing ? &*missing : nullptr;
  }
};

}  // namespace

// Built on first use and never destroyed; it holds no state of its own, so one instance serves all
// callers.
CodeSignatures& systemCodeSignatures() {
  static WindowsCodeSignatures signatures;
  return signatures;
}

}  // namespace platform
