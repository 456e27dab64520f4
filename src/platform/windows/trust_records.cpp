/*
 * Builds the records handed to the trust provider: one base record carries the shared settings,
 * and each builder adds the pointer to its file or catalog record. Two helpers turn bytes into hex
 * and a catalog record's fixed wide path into UTF-8.
 */
#include "platform/windows/trust_records.h"

#include <cwchar>

#include "platform/windows/wide_text.h"

namespace platform::win {

namespace {

TrustData trustData(DWORD choice) {
  TrustData t{};
  // The size is the whole 88-byte TrustData, not WINTRUST_DATA's own, and `t{}` leaves
  // signatureSettings and every unset field zero.
  t.data.cbStruct = sizeof(TrustData);
  t.data.dwUIChoice = WTD_UI_NONE;
  t.data.fdwRevocationChecks = WTD_REVOKE_NONE;
  t.data.dwUnionChoice = choice;
  t.data.dwStateAction = WTD_STATEACTION_VERIFY;
  t.data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  return t;
}

}  // namespace

TrustData fileTrustData(WINTRUST_FILE_INFO& file) {
  TrustData t = trustData(WTD_CHOICE_FILE);
  // The record only points at `file`, so `file` must outlive every use of the returned record.
  t.data.pFile = &file;
  return t;
}

TrustData catalogTrustData(WINTRUST_CATALOG_INFO& catalog) {
  TrustData t = trustData(WTD_CHOICE_CATALOG);
  t.data.pCatalog = &catalog;
  return t;
}

std::string upperHex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string catalogPathOf(const CATALOG_INFO& info) {
  return narrow(std::wstring_view(info.wszCatalogFile,
                                  wcsnlen(info.wszCatalogFile, std::size(info.wszCatalogFile))));
}

}  // namespace platform::win
