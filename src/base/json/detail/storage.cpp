// The storage of a document: the arena's blocks, owned texts and the one
// failure of a list.
#include "base/json/detail/storage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace base::json::detail {

// Reports on stderr and aborts; List::grow calls it when more elements are asked for than a
// uint32_t count holds.
[[noreturn]] void listTooLong() {
  std::fputs("json: list longer than 4294967295 elements\n", stderr);
  std::abort();
}

namespace {

// The block a thread keeps for its next document.
constexpr size_t kKeptBlockBytes = size_t{1} << 20;
constexpr size_t kMinBlockBytes = size_t{64} << 10;

// Frees its block when the thread ends; it cannot be copied, so the block has a single owner.
struct KeptBlock {
  void* p = nullptr;
  size_t size = 0;
  KeptBlock() = default;
  KeptBlock(const KeptBlock&) = delete;
  KeptBlock& operator=(const KeptBlock&) = delete;
  ~KeptBlock() { ::operator delete(p); }
};

thread_local KeptBlock kept;

}  // namespace

// The first block is at least `hint` plus the header, and later ones at least double the current
// head, all at least 64 KiB. With a 64 KiB head, a 100-byte request gets 128 KiB. The thread's
// kept block is used instead when it is large enough, at its full size.
void Arena::addBlock(size_t n, size_t hint) {
  size_t want = n + sizeof(Block);
  if (head_ == nullptr) {
    want = std::max(want, hint + sizeof(Block));
  } else {
    want = std::max(want, head_->size * 2);
  }
  want = std::max(want, kMinBlockBytes);
  Block* b = nullptr;
  if (kept.p != nullptr && kept.size >= want) {
    b = static_cast<Block*>(kept.p);
    want = kept.size;
    kept.p = nullptr;
    kept.size = 0;
  } else {
    b = static_cast<Block*>(::operator new(want));
  }
  b->next = head_;
  b->size = want;
  head_ = b;
  // Usable bytes start after the header, rounded up to 16.
  cur_ = reinterpret_cast<char*>(b) + ((sizeof(Block) + 15) & ~size_t{15});
  end_ = reinterpret_cast<char*>(b) + want;
}

void Arena::release() noexcept {
  while (head_ != nullptr) {
    Block* b = head_;
    head_ = b->next;
    // Keeps the largest block of at most 1 MiB per thread, freeing the one kept before.
    if (b->size <= kKeptBlockBytes && b->size > kept.size) {
      ::operator delete(kept.p);
      kept.p = b;
      kept.size = b->size;
    } else {
      ::operator delete(b);
    }
  }
  cur_ = end_ = nullptr;
}

void Arena::reset() { release(); }

size_t Arena::reserved() const {
  size_t n = 0;
  for (Block* b = head_; b != nullptr; b = b->next) n += b->size;
  return n;
}

// Empty texts store a null pointer without the owned bit, so nothing is freed.
void Text::assign(std::string_view s) {
  if (s.empty()) {
    p_ = nullptr;
    n_ = 0;
    return;
  }
  char* p = static_cast<char*>(::operator new(s.size()));
  std::memcpy(p, s.data(), s.size());
  p_ = p;
  n_ = s.size() | kOwned;
}

}  // namespace base::json::detail
