/*
 * Seals and opens data with AES-GCM through BCrypt functions looked up in bcrypt.dll, and fills
 * buffers with system random bytes. Each seal or open builds a fresh GcmKey, which opens the AES
 * provider, switches it to GCM chaining and imports the raw key; both handles are released when
 * the call returns. modeInfo points the cipher at the caller's nonce, associated data and a tag
 * buffer. Sealed data is the ciphertext followed by a tag of kGcmTagSize bytes, and opening splits
 * it at that same point.
 */
#include "platform/windows/aes_gcm.h"

#include "base/format.h"
#include "platform/windows/system_library.h"
#include "platform/windows/win32.h"

namespace platform::win {

namespace {

// Each is looked up by name in bcrypt.dll; a SystemFunction tests false when the lookup failed, as
// randomBytes and GcmKey check.
const SystemFunction<decltype(::BCryptGenRandom)> genRandom(L"bcrypt.dll", "BCryptGenRandom");
const SystemFunction<decltype(::BCryptOpenAlgorithmProvider)> openAlgorithm(
    L"bcrypt.dll", "BCryptOpenAlgorithmProvider");
const SystemFunction<decltype(::BCryptSetProperty)> setProperty(L"bcrypt.dll", "BCryptSetProperty");
const SystemFunction<decltype(::BCryptGenerateSymmetricKey)> generateKey(
    L"bcrypt.dll", "BCryptGenerateSymmetricKey");
const SystemFunction<decltype(::BCryptEncrypt)> encrypt(L"bcrypt.dll", "BCryptEncrypt");
const SystemFunction<decltype(::BCryptDecrypt)> decrypt(L"bcrypt.dll", "BCryptDecrypt");
const SystemFunction<decltype(::BCryptDestroyKey)> destroyKey(L"bcrypt.dll", "BCryptDestroyKey");
const SystemFunction<decltype(::BCryptCloseAlgorithmProvider)> closeAlgorithm(
    L"bcrypt.dll", "BCryptCloseAlgorithmProvider");

// An AES-GCM key, destroyed with the object.
class GcmKey {
 public:
  // status_ keeps the first failing step's status; a missing function sets -1, which error prints
  // as 0xFFFFFFFF.
  explicit GcmKey(std::span<const unsigned char> key) {
    if (!openAlgorithm || !setProperty || !generateKey || !destroyKey || !closeAlgorithm) {
      status_ = -1;
      return;
    }
    status_ = openAlgorithm(&alg_, BCRYPT_AES_ALGORITHM, nullptr, 0);
    if (status_ != 0) return;
    // The property value is the wide mode name passed as bytes; sizeof of the literal counts its
    // terminating NUL too.
    auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM));
    status_ = setProperty(alg_, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
    if (status_ != 0) return;
    // A null key-object buffer of size 0 lets BCrypt allocate the key object itself.
    status_ = generateKey(alg_, &key_, nullptr, 0, const_cast<PUCHAR>(key.data()),
                          static_cast<ULONG>(key.size()), 0);
  }
  // The key is destroyed before the provider it was made from; either handle stays null when its
  // step never ran.
  ~GcmKey() {
    if (key_ != nullptr) destroyKey(key_);
    if (alg_ != nullptr) closeAlgorithm(alg_, 0);
  }
  GcmKey(const GcmKey&) = delete;
  GcmKey& operator=(const GcmKey&) = delete;

  bool ok() const { return status_ == 0; }
  BCRYPT_KEY_HANDLE handle() const { return key_; }
  base::Error error(const char* what) const {
    return base::Error(
        base::format("%s: BCrypt status 0x%08X", what, static_cast<uint32_t>(status_)));
  }

 private:
  BCRYPT_ALG_HANDLE alg_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
  NTSTATUS status_ = 0;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO modeInfo(std::span<const unsigned char> nonce,
                                               std::string_view aad, unsigned char* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // The macro zeroes the record and sets its size and version fields, which BCrypt checks.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce.data());
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = reinterpret_cast<PUCHAR>(const_cast<char*>(aad.data()));
  info.cbAuthData = static_cast<ULONG>(aad.size());
  // On encryption BCrypt writes the tag here; on decryption it holds the expected tag to compare
  // against.
  info.pbTag = tag;
  info.cbTag = kGcmTagSize;
  return info;
}

}  // namespace

base::Result<void> randomBytes(std::span<unsigned char> out) {
  if (!genRandom) return genRandom.missing();
  // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG draws from the system's default
  // generator.
  const NTSTATUS s = genRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                               BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (s != 0) {
    return base::Error(
        base::format("no random bytes: BCrypt status 0x%08X", static_cast<uint32_t>(s)));
  }
  return base::success();
}

base::Result<std::string> aesGcmSeal(std::span<const unsigned char> key,
                                     std::span<const unsigned char> nonce, std::string_view aad,
                                     std::string_view plaintext) {
  GcmKey k(key);
  if (!k.ok()) return k.error("AES-GCM encryption failed");
  // Example: a 5-byte plaintext gives 5 + kGcmTagSize bytes, with the ciphertext in bytes 0 to 4
  // and the tag right after.
  std::string out(plaintext.size() + kGcmTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = modeInfo(nonce, aad, bytes + plaintext.size());
  ULONG written = 0;
  const NTSTATUS s =
      encrypt(k.handle(), reinterpret_cast<PUCHAR>(const_cast<char*>(plaintext.data())),
              static_cast<ULONG>(plaintext.size()), &info, nullptr, 0, bytes,
              static_cast<ULONG>(plaintext.size()), &written, 0);
  // Unlike the key-setup errors, this message carries no BCrypt status.
  if (s != 0) return base::Error("AES-GCM encryption failed");
  return out;
}

base::Result<std::string> aesGcmOpen(std::span<const unsigned char> key,
                                     std::span<const unsigned char> nonce, std::string_view aad,
                                     std::string_view sealed) {
  // Data shorter than a tag cannot hold one, so it is refused before any key is built.
  if (sealed.size() < kGcmTagSize) return base::Error("protected data is too short");
  GcmKey k(key);
  if (!k.ok()) return k.error("AES-GCM decryption failed");
  const size_t n = sealed.size() - kGcmTagSize;
  // The tag is copied into a buffer of its own, because pbTag takes a writable pointer and sealed
  // is read-only.
  std::string tag(sealed.substr(n));
  std::string out(n, '\0');
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info =
      modeInfo(nonce, aad, reinterpret_cast<unsigned char*>(tag.data()));
  ULONG written = 0;
  const NTSTATUS s = decrypt(
      k.handle(), reinterpret_cast<PUCHAR>(const_cast<char*>(sealed.data())), static_cast<ULONG>(n),
      &info, nullptr, 0, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(n), &written, 0);
  // Every decrypt failure, a tag mismatch included, gets this one message.
  if (s != 0) return base::Error("protected data was altered or made with another machine key");
  return out;
}

}  // namespace platform::win
