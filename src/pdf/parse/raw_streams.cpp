#include "pdf/parse/raw_streams.h"

#include <algorithm>
#include <cstring>

namespace pdf {

namespace {

constexpr std::string_view kHead = "stream";
constexpr std::string_view kTail = "\nendstream";

// The first occurrence of `needle` in `hay` at or after `from`. Searched a
// window at a time: a search costs what it reads up to the match, also where
// memmem is checked over its whole range first (the sanitizers do), so that a
// walk over many matches stays linear.
size_t findFrom(std::string_view hay, std::string_view needle, size_t from) {
  constexpr size_t kWindow = 64u << 10;
  while (from < hay.size()) {
    const size_t len = std::min(kWindow, hay.size() - from);
    const void* p = memmem(hay.data() + from, len, needle.data(), needle.size());
    if (p != nullptr) return static_cast<size_t>(static_cast<const char*>(p) - hay.data());
    if (from + len >= hay.size()) break;
    from += len - (needle.size() - 1);
  }
  return std::string_view::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// \s of the patterns.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The start of a run of bytes for which `is` holds that ends at `end`, not
// before `floor`.
template <class Pred>
size_t runStart(std::string_view s, size_t end, size_t floor, Pred is) {
  while (end > floor && is(s[end - 1])) --end;
  return end;
}

}  // namespace

// The leftmost-first matches of the object pattern. A match can only start
// at or after the end of the previous one (`pos`). For each "obj" in turn the
// text before it must be digits, white space, digits, white space, all at or
// after `pos`; the leftmost start is where that first digit run begins. Such
// a run holds no "obj", so the first "obj" that has one gives the leftmost
// match. The match ends with the first "endobj" after "obj"; when there is
// none, no later "obj" has one either.
void forEachRawObject(std::string_view doc, const std::function<bool(std::string_view obj)>& fn) {
  size_t pos = 0;
  for (size_t o = findFrom(doc, "obj", pos); o != std::string_view::npos;
       o = findFrom(doc, "obj", o + 1)) {
    size_t spaces2 = runStart(doc, o, pos, isSpace);
    if (spaces2 == o) continue;
    size_t digits2 = runStart(doc, spaces2, pos, isDigit);
    if (digits2 == spaces2) continue;
    size_t spaces1 = runStart(doc, digits2, pos, isSpace);
    if (spaces1 == digits2) continue;
    size_t start = runStart(doc, spaces1, pos, isDigit);
    if (start == spaces1) continue;
    size_t end = findFrom(doc, "endobj", o + 3);
    if (end == std::string_view::npos) return;
    end += 6;
    if (!fn(doc.substr(start, end - start))) return;
    pos = end;
    o = end - 1;  // the next "obj" is searched from `end`
  }
}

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
