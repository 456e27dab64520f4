// The server's wait for a connection to accept on its listener, which it
// then accepts itself. Linux: the acceptor's own wait for readability.
// Windows (accept_wait_windows.cpp): the listener's accept event, since
// Asio waits on a Winsock socket with a receive, which a listener never
// completes.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <memory>

namespace net {

class AcceptWait {
 public:
  // `acceptor` must outlive the object.
  AcceptWait(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& acceptor);
  // Ends a wait still under way (as cancel()).
  ~AcceptWait();
  AcceptWait(const AcceptWait&) = delete;
  AcceptWait& operator=(const AcceptWait&) = delete;

  // Calls `done` on the io_context once a connection may wait on the
  // listener (it may also be called when none does), or with an error
  // when the wait ends. One wait at a time; call it before accepting what
  // is there, so that nothing that comes after the accepts is missed.
  void wait(std::function<void(const boost::system::error_code&)> done);
  // Ends the wait under way, with an error; the acceptor's close does as
  // much on Linux.
  void cancel();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace net
