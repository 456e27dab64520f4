// Files through the C runtime's descriptors over handles opened with every
// share mode, so that a file the agent holds open can still be renamed,
// replaced or removed, as on Linux.
#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/format.h"
#include "platform/windows/descriptors.h"
#include "platform/windows/error_text.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/file_times.h"
#include "platform/windows/owner_only.h"
#include "platform/windows/process_account.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path`; READ_CONTROL comes along so that createWithModeOf can read
// the file's permissions.
base::Result<base::UniqueFd> openWith(const std::string& path, DWORD access, DWORD disposition,
                                      SECURITY_ATTRIBUTES* security = nullptr) {
  auto wpath = win::systemPath("open", path);
  if (!wpath) return wpath.error();
  HANDLE h = ::CreateFileW(wpath->c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll,
                           security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::pathError("open", path, ::GetLastError());
  auto fd = win::descriptorOf(h);
  if (!fd) return base::Error::wrap("open " + path, fd.error());
  return fd;
}

}  // namespace

base::Result<base::UniqueFd> openForAppend(const std::string& path) {
  // Append rights alone: every write goes to the end, also with other writers.
  return openWith(path, FILE_APPEND_DATA, OPEN_EXISTING);
}

base::Result<base::UniqueFd> createOwnerOnly(const std::string& path) {
  auto security = win::ownerOnlySecurity();
  if (!security) return base::Error::wrap("open " + path, security.error());
  // The security applies when the file is made; an existing file keeps its own.
  return openWith(path, GENERIC_WRITE, CREATE_ALWAYS, (*security)->attributes());
}

base::Result<base::UniqueFd> openForRead(const std::string& path) {
  return openWith(path, GENERIC_READ, OPEN_EXISTING);
}

namespace {

base::Error notPlain(const std::string& path, std::string_view cause) {
  return base::Error(base::format("open %s: %s", path, cause), base::Code::kNotPlainFile);
}

// Whether the file's owner is this process's user, or the owner this
// process gives the files it makes (an elevated administrator's files are
// the Administrators group's).
base::Result<bool> ownedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                     nullptr, nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return win::bareError(rc);
  std::unique_ptr<void, decltype(&::LocalFree)> held(sd, &::LocalFree);
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return win::bareError(::GetLastError());
  }
  win::UniqueHandle token(raw);
  auto user = win::tokenUserRecord(token.get());
  if (!user) return user.error();
  if (::EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid)) return true;
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenOwner, nullptr, 0, &size);
  std::vector<BYTE> defaultOwner(size);
  if (size == 0 ||
      !::GetTokenInformation(token.get(), TokenOwner, defaultOwner.data(), size, &size)) {
    return win::bareError(::GetLastError());
  }
  return ::EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner) != 0;
}

}  // namespace

base::Result<PlainFile> openOwnPlainFile(const std::string& path) {
  auto wpath = win::systemPath("open", path);
  if (!wpath) return wpath.error();
  // The link itself, not what it names; a folder opens too, to be refused
  // below as a regular file's open would not be.
  HANDLE h = ::CreateFileW(wpath->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::pathError("open", path, ::GetLastError());
  win::UniqueHandle file(h);
  if (::GetFileType(h) != FILE_TYPE_DISK) return notPlain(path, "not a regular file");
  FILE_ATTRIBUTE_TAG_INFO tag{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      !::GetFileInformationByHandle(h, &info)) {
    return win::pathError("stat", path, ::GetLastError());
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return notPlain(
        path, IsReparseTagNameSurrogate(tag.ReparseTag) ? "a symbolic link" : "not a regular file");
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return notPlain(path, "not a regular file");
  }
  if (info.nNumberOfLinks != 1)
    return notPlain(path, base::format("%d links", info.nNumberOfLinks));
  auto owned = ownedByThisUser(h);
  if (!owned) return base::Error::wrap("stat " + path, owned.error());
  if (!*owned) return notPlain(path, "owned by another user");
  auto fd = win::descriptorOf(file.release());
  if (!fd) return base::Error::wrap("open " + path, fd.error());
  PlainFile out;
  out.fd = std::move(*fd);
  out.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  out.modTime = win::timeOfFileTime(info.ftLastWriteTime);
  return out;
}

base::Result<base::UniqueFd> createWithModeOf(const std::string& path, const base::UniqueFd& like,
                                              const std::string& likePath) {
  auto security = win::securityLike(win::handleOf(like.get()));
  if (!security) return base::Error::wrap("stat " + likePath, security.error());
  return openWith(path, GENERIC_WRITE, CREATE_ALWAYS, (*security)->attributes());
}

base::Result<size_t> readSome(const base::UniqueFd& fd, char* data, size_t len) {
  DWORD n = 0;
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
  if (!::ReadFile(win::handleOf(fd.get()), data, ask, &n, nullptr)) {
    const DWORD err = ::GetLastError();
    // The writer of a pipe has gone: the end of what there is to read.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return win::bareError(err);
  }
  return static_cast<size_t>(n);
}

base::Result<void> writeAll(const base::UniqueFd& fd, std::string_view data) {
  HANDLE h = win::handleOf(fd.get());
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!::WriteFile(h, data.data(), ask, &n, nullptr)) return win::bareError(::GetLastError());
    data.remove_prefix(n);
  }
  return base::success();
}

namespace {

// The information class of a rename with flags (the toolchain's headers
// declare it only for a version number they compare wrongly).
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// `path` as the system's own kernel layer names it ("\??\C:\dir\name"),
// made absolute.
std::wstring kernelPath(const std::wstring& path) {
  DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Renames with the POSIX semantics of newer systems: the name `to` is
// replaced also while another handle holds the file there open (every open
// of ours shares deletion). False with the system's error when that is not
// to be had (an older system, a volume without it).
bool posixRename(const std::wstring& from, const std::wstring& to, DWORD& err) {
  win::UniqueHandle h(
      ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) {
    err = ::GetLastError();
    return false;
  }
  const std::wstring target = kernelPath(to);
  const size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, target.data(), bytes);
  if (::SetFileInformationByHandle(h.get(), kFileRenameInfoEx, info,
                                   static_cast<DWORD>(buf.size()))) {
    return true;
  }
  err = ::GetLastError();
  return false;
}

}  // namespace

base::Result<void> renameFile(const std::string& from, const std::string& to) {
  auto wfrom = win::systemPath("rename", from);
  if (!wfrom) return wfrom.error();
  auto wto = win::systemPath("rename", to);
  if (!wto) return base::Error("rename " + from + ": invalid argument");
  DWORD err = 0;
  if (posixRename(*wfrom, *wto, err)) return base::success();
  if (err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED ||
      err == ERROR_INVALID_FUNCTION) {
    if (::MoveFileExW(wfrom->c_str(), wto->c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return base::success();
    }
    err = ::GetLastError();
  }
  return win::pathError("rename", from, err);
}

void lowerThreadPriority(int niceness) {
  // Windows has a few steps where Linux has twenty: 1 to 9 below normal,
  // 10 to 18 lowest, 19 idle.
  int priority = THREAD_PRIORITY_NORMAL;
  if (niceness >= 19) {
    priority = THREAD_PRIORITY_IDLE;
  } else if (niceness >= 10) {
    priority = THREAD_PRIORITY_LOWEST;
  } else if (niceness >= 1) {
    priority = THREAD_PRIORITY_BELOW_NORMAL;
  }
  if (priority != THREAD_PRIORITY_NORMAL) ::SetThreadPriority(::GetCurrentThread(), priority);
}

}  // namespace platform
