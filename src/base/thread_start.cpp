// base/sized_thread.h on POSIX threads: the start on a stack of the asked
// size, the join and the thread's name.
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/errno_text.h"
#include "base/sized_thread.h"
#include "base/stack_size.h"

namespace base {

namespace {

// What the new thread takes over: its body and its stop token.
struct ThreadStart {
  std::function<void(std::stop_token)> body;
  std::stop_token token;
};

void* runThread(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // As with std::thread, an exception leaving the body ends the process;
  // bodies catch what they can handle.
  start->body(std::move(start->token));
  return nullptr;
}

}  // namespace

Result<SizedThread> SizedThread::start(size_t stackBytes,
                                       std::function<void(std::stop_token)> body) {
  SizedThread t;
  t.stop_ = std::stop_source();
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), t.stop_.get_token()});
  pthread_attr_t attr;
  int err = ::pthread_attr_init(&attr);
  if (err == 0) err = ::pthread_attr_setstacksize(&attr, threadStackBytes(stackBytes));
  if (err == 0) err = ::pthread_create(&t.handle_, &attr, runThread, start.get());
  ::pthread_attr_destroy(&attr);
  if (err != 0) return errnoError("create thread", err);
  start.release();  // the thread owns it now
  t.started_ = true;
  return t;
}

void nameThisThread(const char* name) {
  char kept[16] = {};
  std::strncpy(kept, name, sizeof kept - 1);
  ::pthread_setname_np(::pthread_self(), kept);
}

void SizedThread::join() {
  if (!started_) return;
  ::pthread_join(handle_, nullptr);
  started_ = false;
}

}  // namespace base
