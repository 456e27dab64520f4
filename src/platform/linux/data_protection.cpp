/*
 * Encrypts and decrypts data with AES-256-GCM under a machine key kept in a file. protect and
 * unprotect get the key through machineKey, which loads it once under a mutex and caches it; when
 * the file is missing, loadOrMake writes a random key under a temporary name, links it into place
 * and reads back whatever the file then holds. A blob is the format byte, a 12-byte nonce, the
 * ciphertext and a 16-byte tag.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/unique_fd.h"
#include "platform/folders.h"

namespace platform {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kFormat = 1;  // the blob's first byte, also its associated data

using Key = std::array<unsigned char, kKeySize>;

// Reads exactly the key from `fd`; false when the file holds another size.
bool readKey(int fd, Key& key, int& err) {
  // True only when exactly 32 bytes are read and the next read finds the end; err is set only by a
  // failed read of the key bytes, so a short or long file comes back as damaged.
  size_t got = 0;
  unsigned char extra;
  while (got < kKeySize) {
    ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      return false;
    }
    if (n == 0) return false;
    got += static_cast<size_t>(n);
  }
  ssize_t n;
  do {
    n = ::read(fd, &extra, 1);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

// A write of zero bytes counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

class KeyFileProtection final : public DataProtection {
 public:
  explicit KeyFileProtection(std::string path) : path_(std::move(path)) {}

  base::Result<std::string> protect(std::string_view plaintext) override {
    auto key = machineKey();
    if (!key) return key.error();
    // For a 5-byte plaintext the blob is 1 + 12 + 5 + 16 = 34 bytes, with the ciphertext at offset
    // 13 and the tag at 18.
    std::string blob(1 + kNonceSize + plaintext.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = kFormat;
    if (RAND_bytes(out + 1, kNonceSize) != 1) return base::Error("no random bytes for a nonce");
    Cipher c;
    int len = 0;
    // The update with a null output feeds the format byte in as associated data, so changing it
    // fails decryption. The 12-byte nonce is GCM's default IV length. Final writes nothing in GCM;
    // the tag is then stored right after the ciphertext.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), out + 1) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, out, 1) != 1 ||
        EVP_EncryptUpdate(c.ctx, out + 1 + kNonceSize, &len,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out + 1 + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                            out + 1 + kNonceSize + plaintext.size()) != 1) {
      return base::Error("AES-GCM encryption failed");
    }
    return blob;
  }

  base::Result<std::string> unprotect(std::string_view blob) override {
    if (blob.size() < 1 + kNonceSize + kTagSize) return base::Error("protected data is too short");
    const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
    if (in[0] != kFormat) return base::Error("protected data has an unknown format");
    auto key = machineKey();
    if (!key) return key.error();
    // 29 bytes, an empty plaintext, is the smallest blob; a 34-byte blob gives a ctLen of 5.
    size_t ctLen = blob.size() - 1 - kNonceSize - kTagSize;
    std::string plain(ctLen, '\0');
    unsigned char tag[kTagSize];
    std::copy(in + 1 + kNonceSize + ctLen, in + blob.size(), tag);
    Cipher c;
    int len = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The tag must be set before the final call, where a wrong key or any changed byte makes the
    // check fail and the partial plaintext is dropped.
    if (!c.ctx ||
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), in + 1) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, in, 1) != 1 ||
        EVP_DecryptUpdate(c.ctx, out, &len, in + 1 + kNonceSize, static_cast<int>(ctLen)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out + len, &len) != 1) {
      return base::Error("protected data was altered or made with another machine key");
    }
    return plain;
  }

 private:
  struct Cipher {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
  };

  // The key, read (or made) once.
  base::Result<Key> machineKey() {
    std::lock_guard lock(mu_);
    // Only a success is cached; after a failure the next call tries the file again.
    if (key_) return *key_;
    auto k = loadOrMake();
    if (k) key_ = *k;
    return k;
  }

  base::Result<Key> load() {
    base::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return base::pathError("open", path_, errno);
    Key key{};
    int err = 0;
    bool ok = readKey(fd.get(), key, err);
    fd.reset();
    // A read error is reported before the size check, so an unreadable file is not called damaged.
    if (err != 0) return base::pathError("read", path_, err);
    if (!ok) return base::errorf("machine key %s is damaged (not %d bytes)", path_, kKeySize);
    return key;
  }

  base::Result<Key> loadOrMake() {
    auto existing = load();
    // Only an error coded kNotFound leads to making a key; any other, a damaged file included, is
    // returned as it is.
    if (existing || !existing.error().is(base::Code::kNotFound)) return existing;
    // Made under a temporary name and linked into place, so that a key
    // another process made meanwhile wins and nobody sees half a key.
    size_t slash = path_.rfind('/');
    // The key's folder is made owner-only when missing; a path with no folder part, or directly
    // under the root, skips this.
    if (slash != std::string::npos && slash > 0) {
      if (auto r = makeDirAll(path_.substr(0, slash), 0700); !r) return r.error();
    }
    Key key{};
    if (RAND_bytes(key.data(), kKeySize) != 1) return base::Error("no random bytes for a machine key");
    static std::atomic<int64_t> serial{0};
    // The process id and a per-process counter keep temporary names apart across processes and
    // across threads of this one.
    std::string tmp = base::format("%s.%d.%d.tmp", path_, static_cast<int64_t>(::getpid()), ++serial);
    base::UniqueFd fd(
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return base::pathError("open", tmp, errno);
    // fchmod sets exactly 0600 whatever the umask did to the create mode, and fsync puts the key
    // on disk before its name can appear.
    bool ok = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), key.data(), kKeySize) &&
              ::fsync(fd.get()) == 0;
    int err = errno;
    fd.reset();
    if (!ok) {
      ::unlink(tmp.c_str());
      return base::pathError("write", tmp, err);
    }
    // link never replaces: EEXIST means another writer placed a key first; the temporary name is
    // removed either way.
    int linked = ::link(tmp.c_str(), path_.c_str());
    err = errno;
    ::unlink(tmp.c_str());
    if (linked != 0 && err != EEXIST) return base::pathError("link", path_, err);
    // Reading back makes every caller use the key the file holds, whichever writer won.
    return load();
  }

  std::string path_;
  std::mutex mu_;
  std::optional<Key> key_;
};

}  // namespace

std::shared_ptr<DataProtection> newKeyFileProtection(std::string keyPath) {
  return std::make_shared<KeyFileProtection>(std::move(keyPath));
}

DataProtection& systemDataProtection() {
  // Built on the first call and kept for the process; its kind is whatever newMachineKeyProtection
  // returns.
  static const std::shared_ptr<DataProtection> protection = newMachineKeyProtection();
  return *protection;
}

}  // namespace platform
