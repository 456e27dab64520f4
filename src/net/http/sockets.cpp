/*
 * Implements the portable socket calls on Linux straight over POSIX: each wrapper forwards to one
 * system call, adding the flags that make sockets close-on-exec, non-blocking or free of SIGPIPE,
 * and the error tests compare errno values. A failure returns -1 and leaves errno for lastError(),
 * so a caller must read lastError() before its next call on the same thread overwrites it.
 */
#include "net/http/sockets.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "base/errno_text.h"
#include "base/unique_fd.h"

namespace net::sockets {

int lastError() { return errno; }
std::string errorText(int err) { return base::errnoText(err); }
bool interrupted(int err) { return err == EINTR; }
// POSIX lets EAGAIN and EWOULDBLOCK be distinct values, so both are tested.
bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }
bool connectionAborted(int err) { return err == ECONNABORTED; }
bool outOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }
bool familyUnsupported(int err) { return err == EAFNOSUPPORT || err == EPROTONOSUPPORT; }
const int kFamilyUnsupported = EAFNOSUPPORT;

int openSocket(int family, int type, int protocol) {
  // ORing SOCK_CLOEXEC into the type sets close-on-exec when the socket is created, so a child
  // forked by another thread in the meantime never inherits it.
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void closeSocket(int fd) { base::UniqueFd{fd}.reset(); }

bool closeSocketReporting(int fd) { return base::UniqueFd(fd).close() == 0; }

void shutdownBoth(int fd) { ::shutdown(fd, SHUT_RDWR); }

int setOption(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value);
}

void setReuseAddress(int fd) { setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1); }

std::string zoneName(unsigned index) {
  char name[IF_NAMESIZE] = {};
  // An index with no interface, such as 7, yields its decimal text "7".
  return if_indextoname(index, name) != nullptr ? std::string(name) : std::to_string(index);
}

// The current flags are read first so that setting O_NONBLOCK keeps the others.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int acceptNonBlocking(int listenFd) {
  return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

short askPeerEnd() { return POLLRDHUP; }
// The peer's end is also accepted as POLLHUP, which poll reports without being asked.
short sawPeerEnd() { return POLLRDHUP | POLLHUP; }

int pollOne(int fd, short events, int timeoutMs, short& revents) {
  pollfd p{fd, events, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  revents = p.revents;
  return r;
}

long sendSome(int fd, std::string_view data) {
  // MSG_NOSIGNAL turns a send to a closed peer into -1 with EPIPE instead of SIGPIPE.
  return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
}

long sendTwo(int fd, std::string_view first, std::string_view second) {
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()}};
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = 2;
  // Both pieces go out in one call, maybe only partly: with 10 and 20 bytes, a result of 15 means
  // all of the first piece and 5 bytes of the second were sent.
  return ::sendmsg(fd, &msg, MSG_NOSIGNAL);
}

long receiveNow(int fd, char* p, size_t n, bool peek) {
  // MSG_DONTWAIT keeps this one call from waiting, whatever the socket's mode.
  return ::recv(fd, p, n, (peek ? MSG_PEEK : 0) | MSG_DONTWAIT);
}

}  // namespace net::sockets
