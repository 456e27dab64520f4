// base/files.h on Windows: the files through the system's own calls, with
// the system's texts in errors as the Go runtime words them on Windows
// ("open PATH: The system cannot find the file specified."). A descriptor
// is the C runtime's, over the system's handle.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/wide_text.h"

namespace base {

namespace {

Code conditionOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Code::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Code::kAlreadyExists;
    case ERROR_DIRECTORY:
      return Code::kNotADirectory;
    case ERROR_ACCESS_DENIED:
      return Code::kPermissionDenied;
    default:
      return Code::kNone;
  }
}

// The system's English text for `code`, its line end trimmed; "winapi
// error #N" when it has none.
std::string systemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return format("winapi error #%d", static_cast<uint32_t>(code));
  std::wstring_view text(buffer, n);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string out = narrow(text);
  ::LocalFree(buffer);
  return out;
}

Error systemError(std::string message, DWORD code) {
  return Error(format("%s: %s", message, systemText(code)), conditionOf(code),
               static_cast<int>(code));
}

Error pathFailure(std::string_view op, std::string_view path, DWORD code) {
  return systemError(format("%s %s", op, path), code);
}

// A handle that is closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes it now: the close's error code, 0 when it closed.
  DWORD close() {
    HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
    return ::CloseHandle(h) ? 0 : ::GetLastError();
  }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE h_;
};

// The user the process runs as, in the string form of its SID; empty when
// the system does not tell.
std::wstring processUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring out;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  wchar_t* text = nullptr;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    out = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return out;
}

// The security of a file only its owner may open.
class OwnerOnly {
 public:
  OwnerOnly() {
    // A protected list with one entry: full access for the user the
    // process runs as, who owns what it creates.
    static const std::wstring user = processUserSid();
    if (user.empty()) return;
    const std::wstring sddl = L"D:P(A;;FA;;;" + user + L")";
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                               &descriptor_, nullptr)) {
      attributes_.lpSecurityDescriptor = descriptor_;
    }
  }
  ~OwnerOnly() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  bool made() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

HANDLE openToRead(const std::string& path) {
  return ::CreateFileW(widen(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Creates (or empties) `path` for writing, owner-only; `disposition` as
// CreateFileW takes it.
Result<HANDLE> createOwnerOnly(const std::string& path, DWORD access, DWORD disposition) {
  OwnerOnly security;
  if (!security.made()) return pathFailure("open", path, ::GetLastError());
  HANDLE h = ::CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           security.attributes(), disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return pathFailure("open", path, ::GetLastError());
  return h;
}

Result<void> writeAllTo(HANDLE h, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), chunk, &written, nullptr)) {
      return pathFailure("write", path, ::GetLastError());
    }
    data.remove_prefix(written);
  }
  return success();
}

Time modTimeOf(const FILETIME& ft) {
  const int64_t intervals =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // 100-nanosecond intervals since 1601-01-01.
  constexpr int64_t kUnixEpochIn100ns = 116444736000000000;
  const int64_t sinceUnix = intervals - kUnixEpochIn100ns;
  int64_t sec = sinceUnix / 10000000;
  int64_t rest = sinceUnix % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --sec;
  }
  return Time::unix(sec, rest * 100);
}

Result<Time> modTimeOfHandle(HANDLE h, const std::string& path) {
  FILETIME written{};
  if (!::GetFileTime(h, nullptr, nullptr, &written)) {
    return pathFailure("stat", path, ::GetLastError());
  }
  return modTimeOf(written);
}

Result<void> readChunks(HANDLE h, const std::string& path,
                        const std::function<Result<void>(std::string_view)>& onChunk) {
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      return pathFailure("read", path, ::GetLastError());
    }
    if (n == 0) return success();
    if (auto r = onChunk(std::string_view(buf, n)); !r) return r;
  }
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  Handle h(openToRead(path));
  if (!h.valid()) return pathFailure("open", path, ::GetLastError());
  std::string out;
  auto r = readChunks(h.get(), path, [&](std::string_view chunk) -> Result<void> {
    out.append(chunk);
    return success();
  });
  if (!r) return r.error();
  return out;
}

Result<std::string> readOpenFile(int fd, const std::string& path, uint64_t limit) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return pathFailure("read", path, ERROR_INVALID_HANDLE);
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    const auto want = static_cast<DWORD>(std::min<uint64_t>(sizeof buf, limit - out.size()));
    DWORD n = 0;
    if (!::ReadFile(h, buf, want, &n, nullptr)) return pathFailure("read", path, ::GetLastError());
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Result<Time> readFileChunks(const std::string& path,
                            const std::function<Result<void>(std::string_view)>& onChunk) {
  Handle h(openToRead(path));
  if (!h.valid()) return pathFailure("open", path, ::GetLastError());
  auto modTime = modTimeOfHandle(h.get(), path);
  if (!modTime) return modTime.error();
  if (auto r = readChunks(h.get(), path, onChunk); !r) return r.error();
  return *modTime;
}

Result<Time> fileModTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return pathFailure("stat", path, ::GetLastError());
  }
  return modTimeOf(data.ftLastWriteTime);
}

Result<Time> fileModTime(int fd, const std::string& path) {
  const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return pathFailure("stat", path, ERROR_INVALID_HANDLE);
  return modTimeOfHandle(h, path);
}

Result<void> writeFileOwnerOnly(const std::string& path, std::string_view data) {
  auto created = createOwnerOnly(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!created) return created.error();
  Handle h(*created);
  auto r = writeAllTo(h.get(), path, data);
  if (const DWORD err = h.close(); err != 0 && r) return pathFailure("close", path, err);
  return r;
}

Result<UniqueFd> openForAppendOwnerOnly(const std::string& path) {
  // Appending rights alone: the system puts every write at the end.
  auto created = createOwnerOnly(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  if (!created) return created.error();
  Handle h(*created);
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_APPEND | _O_BINARY);
  if (fd < 0) return pathFailure("open", path, ERROR_TOO_MANY_OPEN_FILES);
  h.release();  // the descriptor owns it now
  return UniqueFd(fd);
}

Result<void> writeFileReplacing(const std::string& path, std::string_view data,
                                ReplaceStep* failedAt) {
  const std::string tmp = path + ".tmp";
  auto fail = [&](ReplaceStep step, Result<void> r) {
    if (failedAt != nullptr) *failedAt = step;
    return r;
  };
  // A fresh file of our own, never one someone left (or linked) at the
  // temporary name: a leftover name is removed once (the name only) and
  // the create retried.
  auto created = createOwnerOnly(tmp, GENERIC_WRITE, CREATE_NEW);
  if (!created && created.error().is(Code::kAlreadyExists) && ::DeleteFileW(widen(tmp).c_str())) {
    created = createOwnerOnly(tmp, GENERIC_WRITE, CREATE_NEW);
  }
  if (!created) return fail(ReplaceStep::Write, created.error());
  Handle h(*created);
  auto r = writeAllTo(h.get(), tmp, data);
  if (r && !::FlushFileBuffers(h.get())) r = pathFailure("sync", tmp, ::GetLastError());
  if (const DWORD err = h.close(); err != 0 && r) r = pathFailure("close", tmp, err);
  if (!r) {
    ::DeleteFileW(widen(tmp).c_str());
    return fail(ReplaceStep::Write, r);
  }
  // The rename reaches the disk before the call returns.
  if (!::MoveFileExW(widen(tmp).c_str(), widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    r = systemError(format("rename %s %s", tmp, path), ::GetLastError());
    ::DeleteFileW(widen(tmp).c_str());
    return fail(ReplaceStep::Rename, r);
  }
  return success();
}

}  // namespace base
