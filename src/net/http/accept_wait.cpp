/*
 * The Linux wait: State holds only the acceptor, wait passes the callback to the acceptor's
 * readability wait, and cancel leaves ending the wait to the acceptor's close.
 */
#include "net/http/accept_wait.h"

#include <utility>

namespace net {

struct AcceptWait::State {
  boost::asio::ip::tcp::acceptor& acceptor;
};

AcceptWait::AcceptWait(boost::asio::io_context&, boost::asio::ip::tcp::acceptor& acceptor)
    : state_(std::make_unique<State>(State{acceptor})) {}

AcceptWait::~AcceptWait() = default;

void AcceptWait::wait(std::function<void(const boost::system::error_code&)> done) {
  state_->acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read, std::move(done));
}

void AcceptWait::cancel() {}

}  // namespace net
