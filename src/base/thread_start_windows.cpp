// base/sized_thread.h on Windows: a system thread whose stack reservation
// is the size asked for, joined by waiting on its handle (kept in the
// header's handle field).
#include <windows.h>
// After windows.h, which it needs.
#include <process.h>

#include <cstring>
#include <memory>
#include <utility>

#include "base/errno_text.h"
#include "base/sized_thread.h"
#include "base/stack_size.h"
#include "base/wide_text.h"

namespace base {

namespace {

// What the new thread takes over: its body and its stop token.
struct ThreadStart {
  std::function<void(std::stop_token)> body;
  std::stop_token token;
};

unsigned __stdcall runThread(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // As with std::thread, an exception leaving the body ends the process;
  // bodies catch what they can handle.
  start->body(std::move(start->token));
  return 0;
}

HANDLE handleOf(pthread_t stored) { return reinterpret_cast<HANDLE>(stored); }

}  // namespace

Result<SizedThread> SizedThread::start(size_t stackBytes,
                                       std::function<void(std::stop_token)> body) {
  SizedThread t;
  t.stop_ = std::stop_source();
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), t.stop_.get_token()});
  const uintptr_t h =
      ::_beginthreadex(nullptr, static_cast<unsigned>(threadStackBytes(stackBytes)), runThread,
                       start.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (h == 0) return errnoError("create thread", errno);
  start.release();  // the thread owns it now
  t.handle_ = static_cast<pthread_t>(h);
  t.started_ = true;
  return t;
}

void nameThisThread(const char* name) {
  char kept[16] = {};
  std::strncpy(kept, name, sizeof kept - 1);
  // Windows 10's call, bound at run time (the toolchain does not declare it).
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set != nullptr) set(::GetCurrentThread(), widen(kept).c_str());
}

void SizedThread::join() {
  if (!started_) return;
  ::WaitForSingleObject(handleOf(handle_), INFINITE);
  ::CloseHandle(handleOf(handle_));
  started_ = false;
}

}  // namespace base
