/*
 * Implements the portable socket calls over Winsock with the same contract as the Linux ones. Each
 * wrapper casts the int handle to SOCKET, calls its Winsock counterpart and maps SOCKET_ERROR or
 * INVALID_SOCKET to -1, leaving WSAGetLastError for lastError(). openSocket starts Winsock once
 * before its first socket, the error tests map WSA codes onto the shared categories, and the send
 * and receive calls clamp lengths to what an int carries.
 */
#include <mswsock.h>

#include <mutex>

#include "base/format.h"
#include "net/http/sockets.h"

namespace net::sockets {

namespace {

// Winsock answers nothing before its start-up: the first socket call of
// ours starts it (Asio starts it too, for its own).
void started() {
  // std::call_once runs start-up a single time even when several threads open their first sockets
  // at once.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

int lastError() { return ::WSAGetLastError(); }

std::string errorText(int err) {
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate `buffer`, which is why its address is
  // passed cast as the buffer pointer; the text is asked for in US English.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(err), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A code the system has no message for, say 12345, gives "winapi error #12345".
  if (n == 0 || buffer == nullptr) return base::format("winapi error #%d", err);
  std::wstring_view text(buffer, n);
  // System messages end in a line break, which is cut off here together with trailing spaces.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string out;
  // Called with no output buffer, WideCharToMultiByte returns the UTF-8 byte count, which sizes
  // `out` before the second call fills it.
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  out.resize(static_cast<size_t>(len));
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), len,
                        nullptr, nullptr);
  ::LocalFree(buffer);
  // LocalFree must follow both conversions, since `text` views the buffer it frees.
  return out;
}

bool interrupted(int err) { return err == WSAEINTR; }
bool wouldBlock(int err) { return err == WSAEWOULDBLOCK; }
// Winsock can report an accepted connection that went away as a reset as well as an abort, so both
// count.
bool connectionAborted(int err) { return err == WSAECONNABORTED || err == WSAECONNRESET; }
// WSAENOBUFS is counted as having no room, like WSAEMFILE.
bool outOfDescriptors(int err) { return err == WSAEMFILE || err == WSAENOBUFS; }
bool familyUnsupported(int err) { return err == WSAEAFNOSUPPORT || err == WSAEPROTONOSUPPORT; }
const int kFamilyUnsupported = WSAEAFNOSUPPORT;

int openSocket(int family, int type, int protocol) {
  started();
  // WSA_FLAG_OVERLAPPED leaves the socket usable for overlapped I/O, and
  // WSA_FLAG_NO_HANDLE_INHERIT keeps it from child processes, like SOCK_CLOEXEC on Linux.
  const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

void closeSocket(int fd) {
  // A negative value, such as -1 from a failed openSocket, is ignored.
  if (fd >= 0) ::closesocket(static_cast<SOCKET>(fd));
}

bool closeSocketReporting(int fd) { return ::closesocket(static_cast<SOCKET>(fd)) == 0; }

void shutdownBoth(int fd) { ::shutdown(static_cast<SOCKET>(fd), SD_BOTH); }

int setOption(int fd, int level, int name, int value) {
  return ::setsockopt(static_cast<SOCKET>(fd), level, name, reinterpret_cast<const char*>(&value),
                      sizeof value);
}

void setReuseAddress(int fd) { setOption(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1); }

// No interface name is looked up: index 12 yields "12".
std::string zoneName(unsigned index) { return std::to_string(index); }

void setNonBlocking(int fd) {
  // FIONBIO with a nonzero value puts the socket in non-blocking mode.
  u_long on = 1;
  ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on);
}

int acceptNonBlocking(int listenFd) {
  // The listener is non-blocking, so with nobody waiting this returns INVALID_SOCKET and
  // WSAEWOULDBLOCK, which becomes -1.
  const SOCKET s = ::accept(static_cast<SOCKET>(listenFd), nullptr, nullptr);
  if (s == INVALID_SOCKET) return -1;
  // Winsock hands an accepted socket the listener's non-blocking mode and
  // makes it inheritable: neither is left to chance.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  // Nor the listener's accept event (net/http/accept_wait.h), which would
  // keep it from leaving the non-blocking mode's control to us.
  ::WSAEventSelect(s, nullptr, 0);
  setNonBlocking(static_cast<int>(s));
  return static_cast<int>(s);
}

// WSAPoll refuses a request for the end alone; it reports it unasked.
short askPeerEnd() { return 0; }
// Only POLLHUP signals the peer's end here, since askPeerEnd asks for nothing extra.
short sawPeerEnd() { return POLLHUP; }

int pollOne(int fd, short events, int timeoutMs, short& revents) {
  WSAPOLLFD p{static_cast<SOCKET>(fd), events, 0};
  const int r = ::WSAPoll(&p, 1, timeoutMs);
  revents = p.revents;
  // WSAPoll's SOCKET_ERROR becomes -1; 0 (time passed) and a count of ready sockets pass through.
  return r == SOCKET_ERROR ? -1 : r;
}

long sendSome(int fd, std::string_view data) {
  // Sizes above 1<<30 are sent as 1073741824 bytes at most, so the length fits an int and the
  // caller sends the rest; no flag is needed because Winsock raises no SIGPIPE.
  const int n = data.size() > (1u << 30) ? (1 << 30) : static_cast<int>(data.size());
  const int r = ::send(static_cast<SOCKET>(fd), data.data(), n, 0);
  return r == SOCKET_ERROR ? -1 : r;
}

long sendTwo(int fd, std::string_view first, std::string_view second) {
  WSABUF parts[2] = {{static_cast<ULONG>(first.size()), const_cast<char*>(first.data())},
                     {static_cast<ULONG>(second.size()), const_cast<char*>(second.data())}};
  DWORD sent = 0;
  // With no overlapped structure or completion routine, WSASend runs as an ordinary call, and
  // `sent` counts the bytes of both buffers together.
  if (::WSASend(static_cast<SOCKET>(fd), parts, 2, &sent, 0, nullptr, nullptr) == SOCKET_ERROR) {
    return -1;
  }
  return static_cast<long>(sent);
}

long receiveNow(int fd, char* p, size_t n, bool peek) {
  // The sockets this is called on are non-blocking (accepted ones, curl's).
  const int len = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
  const int r = ::recv(static_cast<SOCKET>(fd), p, len, peek ? MSG_PEEK : 0);
  return r == SOCKET_ERROR ? -1 : r;
}

}  // namespace net::sockets
