// A thread that is joined before the scope it was made in ends, also when
// a failed ASSERT returns early: `unblock`, when given, runs first then, so
// that whatever the thread still waits for ends (a pool stopped, a server
// shut down).
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace testsupport {

class JoinedThread {
 public:
  template <class Body>
  explicit JoinedThread(Body&& body, std::function<void()> unblock = {})
      : unblock_(std::move(unblock)), thread_(std::forward<Body>(body)) {}
  ~JoinedThread() {
    if (!thread_.joinable()) return;
    if (unblock_) unblock_();
    thread_.join();
  }
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;

  // Waits for the thread to end.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  std::function<void()> unblock_;
  std::thread thread_;
};

}  // namespace testsupport
