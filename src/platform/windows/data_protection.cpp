// Data protection on Windows: the system's own (DPAPI) in machine scope.
// The key-file protection of the header, the Linux stand-in, is here too
// (AES-256-GCM through BCrypt), for what asks for it by name.
#include "platform/data_protection.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

#include "base/format.h"
#include "platform/folders.h"
#include "platform/windows/aes_gcm.h"
#include "platform/windows/error_text.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/owner_only.h"
#include "platform/windows/system_library.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

// Resolved at run time; protect and unprotect return the missing() error when the system lacks the
// function.
const win::SystemFunction<decltype(::CryptProtectData)> cryptProtectData(L"crypt32.dll",
                                                                         "CryptProtectData");
const win::SystemFunction<decltype(::CryptUnprotectData)> cryptUnprotectData(L"crypt32.dll",
                                                                             "CryptUnprotectData");

// Machine scope: any account of this machine can unprotect, no other
// machine can. No entropy, no prompt.
constexpr DWORD kLocalMachine = CRYPTPROTECT_LOCAL_MACHINE;

// The blob points at the caller's bytes without copying them, so they must outlive the call. The
// const_cast is only there because DATA_BLOB's pointer is non-const.
DATA_BLOB blobOf(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The system's output copied, its buffer released.
std::string takeBlob(DATA_BLOB& out) {
  // The system allocates the output, so the bytes are copied out first and the system buffer is
  // then freed with LocalFree. `out.pbData` must not be used afterwards.
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return bytes;
}

class MachineScopeProtection final : public DataProtection {
 public:
  base::Result<std::string> protect(std::string_view plaintext) override {
    if (!cryptProtectData) return cryptProtectData.missing();
    DATA_BLOB in = blobOf(plaintext);
    DATA_BLOB out{};
    if (!cryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, kLocalMachine, &out)) {
      return win::bareError(::GetLastError());
    }
    return takeBlob(out);
  }

  base::Result<std::string> unprotect(std::string_view blob) override {
    if (!cryptUnprotectData) return cryptUnprotectData.missing();
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB out{};
    // Only a blob that protect made on this same machine, with the same flag, unprotects.
    if (!cryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, kLocalMachine, &out)) {
      return win::bareError(::GetLastError());
    }
    return takeBlob(out);
  }
};

// The key-file protection: the blob is a format byte (also the associated
// data), a 12-byte nonce, the ciphertext and its 16-byte tag.
constexpr unsigned char kFormat = 1;
using Key = std::array<unsigned char, win::kAesKeySize>;

// The key is read or made lazily on first use, then kept for the object's life. For example, a
// 5-byte plaintext protects to 1 + 12 + 5 + 16 = 34 bytes.
class KeyFileProtection final : public DataProtection {
 public:
  explicit KeyFileProtection(std::string path) : path_(std::move(path)) {}

  base::Result<std::string> protect(std::string_view plaintext) override {
    auto key = machineKey();
    if (!key) return key.error();
    std::array<unsigned char, win::kGcmNonceSize> nonce;
    // A fresh random nonce for every call; when none can be had, protection fails instead of
    // reusing one.
    if (auto r = win::randomBytes(nonce); !r) return base::Error("no random bytes for a nonce");
    const std::string aad(1, static_cast<char>(kFormat));
    auto sealed = win::aesGcmSeal(*key, nonce, aad, plaintext);
    if (!sealed) return sealed.error();
    return aad + std::string(reinterpret_cast<const char*>(nonce.data()), nonce.size()) + *sealed;
  }

  base::Result<std::string> unprotect(std::string_view blob) override {
    // 29 bytes is the shortest valid blob, the one holding an empty plaintext.
    if (blob.size() < 1 + win::kGcmNonceSize + win::kGcmTagSize) {
      return base::Error("protected data is too short");
    }
    if (static_cast<unsigned char>(blob[0]) != kFormat) {
      return base::Error("protected data has an unknown format");
    }
    auto key = machineKey();
    if (!key) return key.error();
    std::array<unsigned char, win::kGcmNonceSize> nonce;
    std::copy(blob.begin() + 1, blob.begin() + 1 + nonce.size(), nonce.begin());
    // The format byte is passed again as associated data, so a blob whose first byte was changed
    // fails the tag check. Everything from byte 13 on is the ciphertext and its tag.
    return win::aesGcmOpen(*key, nonce, blob.substr(0, 1), blob.substr(1 + nonce.size()));
  }

 private:
  // Only a key that loaded or was made is cached, so a failure is tried again on the next call.
  // The lock is held across the file work, so callers of one object never make two keys.
  base::Result<Key> machineKey() {
    std::lock_guard lock(mu_);
    if (key_) return *key_;
    auto k = loadOrMake();
    if (k) key_ = *k;
    return k;
  }

  base::Result<Key> load() {
    auto wpath = win::systemPath("open", path_);
    if (!wpath) return wpath.error();
    win::UniqueHandle h(::CreateFileW(wpath->c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return win::pathError("open", path_, ::GetLastError());
    // One byte more than a key, to tell a longer file.
    std::array<unsigned char, win::kAesKeySize + 1> buf;
    DWORD got = 0;
    while (got < buf.size()) {
      DWORD n = 0;
      if (!::ReadFile(h.get(), buf.data() + got, static_cast<DWORD>(buf.size() - got), &n,
                      nullptr)) {
        return win::pathError("read", path_, ::GetLastError());
      }
      // A read of 0 bytes is the end of the file.
      if (n == 0) break;
      got += n;
    }
    if (got != win::kAesKeySize) {
      return base::errorf("machine key %s is damaged (not %d bytes)", path_, win::kAesKeySize);
    }
    Key key;
    std::copy(buf.begin(), buf.begin() + key.size(), key.begin());
    return key;
  }

  base::Result<Key> loadOrMake() {
    auto existing = load();
    // Only a missing file leads to making a key. Any other error, a damaged key included, is
    // returned as it is, so an existing key file is never replaced.
    if (existing || !existing.error().is(base::Code::kNotFound)) return existing;
    // Made under a temporary name and moved into place without replacing,
    // so that a key another process made meanwhile wins and nobody sees half
    // a key.
    if (auto r = makeDirAll(dirName(path_), 0700); !r) return r.error();
    Key key;
    if (!win::randomBytes(key)) return base::Error("no random bytes for a machine key");
    // The process id and a per-process counter make the temporary name distinct. CREATE_NEW then
    // fails rather than opening a file already there.
    static std::atomic<int64_t> serial{0};
    const std::string tmp = base::format("%s.%d.%d.tmp", path_,
                                         static_cast<int64_t>(::GetCurrentProcessId()), ++serial);
    // The owner-only security is set when the temporary file is created, and the file keeps it
    // under its final name after the move.
    auto security = win::ownerOnlySecurity();
    if (!security) return base::Error::wrap("open " + tmp, security.error());
    auto wtmp = win::systemPath("open", tmp);
    if (!wtmp) return wtmp.error();
    win::UniqueHandle h(::CreateFileW(wtmp->c_str(), GENERIC_WRITE, 0, (*security)->attributes(),
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return win::pathError("open", tmp, ::GetLastError());
    DWORD written = 0;
    // The key is flushed before the move, so the name `path_` never points at a partly written
    // key.
    const bool ok =
        ::WriteFile(h.get(), key.data(), static_cast<DWORD>(key.size()), &written, nullptr) &&
        written == key.size() && ::FlushFileBuffers(h.get());
    // The error is read before the handle closes, so that closing cannot replace it.
    const DWORD err = ::GetLastError();
    h.reset();
    if (!ok) {
      ::DeleteFileW(wtmp->c_str());
      return win::pathError("write", tmp, err);
    }
    auto wpath = win::systemPath("link", path_);
    if (!wpath) return wpath.error();
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `path_` already exists. That case is
    // not an error: the temporary file is deleted and the other key is kept.
    if (!::MoveFileExW(wtmp->c_str(), wpath->c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD moveErr = ::GetLastError();
      ::DeleteFileW(wtmp->c_str());
      if (moveErr != ERROR_ALREADY_EXISTS && moveErr != ERROR_FILE_EXISTS) {
        return win::pathError("link", path_, moveErr);
      }
    }
    // Reading back from `path_` gives every racing process the same key, whichever one's move
    // succeeded.
    return load();
  }

  std::string path_;
  std::mutex mu_;
  std::optional<Key> key_;
};

}  // namespace

// Each call makes a separate object with its own cached key; objects sharing one path share the
// key only through the file.
std::shared_ptr<DataProtection> newKeyFileProtection(std::string keyPath) {
  return std::make_shared<KeyFileProtection>(std::move(keyPath));
}

// One machine-scope instance, built on first use and shared by all callers.
DataProtection& systemDataProtection() {
  static MachineScopeProtection protection;
  return protection;
}

}  // namespace platform
