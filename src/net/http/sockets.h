// The socket calls that the server, its listener and the client make
// themselves, outside Asio, in one form for both systems: sockets.cpp on
// Linux, sockets_windows.cpp (Winsock) on Windows. A socket is an int on
// both (a Winsock handle fits one); the address structures and constants
// are the system's own, from the headers below.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <string>
#include <string_view>

namespace net::sockets {

// The error of the last socket call that failed on this thread.
int lastError();
// Its text, as the Go runtime words it on this system.
std::string errorText(int err);
bool interrupted(int err);        // try again at once
bool wouldBlock(int err);         // nothing to do without waiting
bool connectionAborted(int err);  // an accepted connection that went away
bool outOfDescriptors(int err);   // the process or system has no room
bool familyUnsupported(int err);  // no IPv6 on this machine
extern const int kFamilyUnsupported;

// A socket that no child process inherits; -1 and lastError() on failure.
int openSocket(int family, int type, int protocol);
// A stream socket of `family`, likewise.
inline int openStream(int family) { return openSocket(family, SOCK_STREAM, 0); }
void closeSocket(int fd);
// Closes `fd` once (never retried, as base::UniqueFd does); false when the
// system reported an error.
bool closeSocketReporting(int fd);
// Ends both directions: whatever waits on the socket wakes.
void shutdownBoth(int fd);
int setOption(int fd, int level, int name, int value);
// A listener's address is its own while it listens, and free again at once
// when it closes (Linux: SO_REUSEADDR; Windows: SO_EXCLUSIVEADDRUSE, where
// SO_REUSEADDR would let another socket take it).
void setReuseAddress(int fd);
// The name of the network interface `index` (an IPv6 zone); its number
// when it has none.
std::string zoneName(unsigned index);
void setNonBlocking(int fd);
// A connection waiting on the non-blocking `listenFd`, itself non-blocking
// and not inherited; -1 and lastError() when there is none or on failure.
int acceptNonBlocking(int listenFd);

// What pollOne waits for and reports: readable, writable, and the peer's
// end of its sending (asked with askPeerEnd, seen as sawPeerEnd).
inline constexpr short kReadable = POLLIN;
inline constexpr short kWritable = POLLOUT;
short askPeerEnd();
short sawPeerEnd();
inline constexpr short kFailed = POLLERR;
// Waits up to `timeoutMs` (-1: no limit) for `events` on `fd`: 1 with
// `revents` set, 0 when the time passed, -1 and lastError() on failure.
int pollOne(int fd, short events, int timeoutMs, short& revents);

// Sends what it can without a signal for a closed peer: the bytes sent,
// or -1 and lastError().
long sendSome(int fd, std::string_view data);
// The same for two pieces in one call.
long sendTwo(int fd, std::string_view first, std::string_view second);
// Receives what is there now, without waiting (`peek`: leaves it in the
// socket): the bytes, 0 at the peer's end, or -1 and lastError().
long receiveNow(int fd, char* p, size_t n, bool peek);

}  // namespace net::sockets
