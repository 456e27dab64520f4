#include "pdf/parse/raw_streams.h"

#include <cstring>

namespace pdf {

namespace {

constexpr std::string_view kHead = "stream";
constexpr std::string_view kTail = "\nendstream";

// The first occurrence of `needle` in `hay` at or after `from`.
size_t findFrom(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  const void* p = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return p == nullptr ? std::string_view::npos
                      : static_cast<size_t>(static_cast<const char*>(p) - hay.data());
}

}  // namespace

// The leftmost-first matches of the pattern, found with plain substring
// searches: a match starts at the first "stream" followed by an optional CR
// (taken when present) and a LF, and ends at the first "\nendstream" after
// that line end. When no such end follows, no later start has one either.
void forEachRawStream(std::string_view doc, const std::function<bool(std::string_view data)>& fn) {
  size_t pos = 0;
  for (;;) {
    size_t head = findFrom(doc, kHead, pos);
    size_t from = 0;
    for (; head != std::string_view::npos; head = findFrom(doc, kHead, head + 1)) {
      from = head + kHead.size();
      if (from < doc.size() && doc[from] == '\r') ++from;
      if (from < doc.size() && doc[from] == '\n') {
        ++from;
        break;
      }
    }
    if (head == std::string_view::npos) return;
    size_t tail = findFrom(doc, kTail, from);
    if (tail == std::string_view::npos) return;
    // The data leaves out an optional CR before the tail.
    size_t to = tail;
    if (to > from && doc[to - 1] == '\r') --to;
    if (!fn(doc.substr(from, to - from))) return;
    pos = tail + kTail.size();
  }
}

}  // namespace pdf
