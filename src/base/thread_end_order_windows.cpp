// The order in which a thread's end is cleaned up, on mingw-w64 (the
// Windows build alone; CMake links this file into every executable that
// links base, through pelagrin_thread_end_order).
//
// mingw-w64's C++ runtime keeps the destructors of a thread's thread_local
// objects under one thread-specific key, and the emulated thread-local
// storage those objects live in under another; at a thread's end the keys'
// destructors run in the order the keys were made. Made lazily, the
// storage's key comes first (an object is stored before its destructor is
// registered), so the storage was freed before the destructors ran on it,
// and the heap broke as threads ended (most often at the agent's stop).
// Registering a first destructor before anything is stored makes the
// destructors' key first: a thread's objects are destroyed, then their
// storage is freed.
extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*);

namespace {

void nothing(void*) {}

__attribute__((constructor(101))) void orderThreadEnds() {
  __cxa_thread_atexit(nothing, nullptr, nullptr);
}

}  // namespace

// What the link asks for, so that the linker keeps this file.
extern "C" const int pelagrin_thread_end_order = 1;
