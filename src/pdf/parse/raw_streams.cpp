#include "pdf/parse/raw_streams.h"

#include "pdf/parse/raw_pattern.h"

namespace pdf {

namespace {
const RawPattern reRawStream(R"((?s)stream\r?\n(.*?)\r?\nendstream)");
constexpr std::string_view kHead = "stream";
constexpr std::string_view kTail = "\nendstream";
}  // namespace

void forEachRawStream(std::string_view doc, const std::function<bool(std::string_view data)>& fn) {
  reRawStream.forEachMatch(doc, [&](std::string_view m) {
    // The match is "stream", an optional CR, LF, the data, an optional CR
    // (which the shortest data leaves out) and "\nendstream".
    size_t from = kHead.size();
    if (m[from] == '\r') ++from;
    ++from;
    size_t to = m.size() - kTail.size();
    if (to > from && m[to - 1] == '\r') --to;
    return fn(m.substr(from, to - from));
  });
}

}  // namespace pdf
