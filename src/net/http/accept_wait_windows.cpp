#include <winsock2.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/windows/object_handle.hpp>
#include <optional>
#include <utility>

#include "net/http/accept_wait.h"

namespace net {

struct AcceptWait::State {
  boost::asio::io_context& io;
  boost::asio::ip::tcp::acceptor& acceptor;
  WSAEVENT event = WSA_INVALID_EVENT;
  // Owns `event` once made.
  std::optional<boost::asio::windows::object_handle> handle;
};

AcceptWait::AcceptWait(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& acceptor)
    : state_(std::make_unique<State>(State{io, acceptor, WSA_INVALID_EVENT, std::nullopt})) {}

AcceptWait::~AcceptWait() { cancel(); }

void AcceptWait::wait(std::function<void(const boost::system::error_code&)> done) {
  State& s = *state_;
  const auto listener = static_cast<SOCKET>(s.acceptor.native_handle());
  if (!s.handle) {
    s.event = ::WSACreateEvent();
    if (s.event == WSA_INVALID_EVENT ||
        ::WSAEventSelect(listener, s.event, FD_ACCEPT) == SOCKET_ERROR) {
      const boost::system::error_code ec(::WSAGetLastError(), boost::system::system_category());
      if (s.event != WSA_INVALID_EVENT) ::WSACloseEvent(s.event);
      s.event = WSA_INVALID_EVENT;
      boost::asio::post(s.io, [done = std::move(done), ec] { done(ec); });
      return;
    }
    s.handle.emplace(s.io, s.event);
  }
  // The event stays set until reset: reset before the caller's accepts,
  // each of which (even one that finds nothing) lets the next connection
  // set it again.
  ::WSAResetEvent(s.event);
  s.handle->async_wait(std::move(done));
}

void AcceptWait::cancel() {
  State& s = *state_;
  if (!s.handle) return;
  boost::system::error_code ec;
  s.handle->cancel(ec);
}

}  // namespace net
