/*
 * Builds the scan text lazily and lets whole-text readers and per-stream readers share it. index
 * lists every raw stream once, and extend inflates streams in order into text_, recording a Slice
 * for each so streamData and inflated can hand out views into the text. get finishes the text and
 * appends the document. A stream past where the text stopped is inflated on its own and kept up to
 * kKeptInflationsCap, or handed back through the caller's scratch. index must run before extend,
 * which dereferences raw_.
 */
#include "pdf/parse/scan_text.h"

#include <algorithm>
#include <utility>

#include "pdf/parse/raw_streams.h"

namespace pdf {

void ScanText::index(std::string_view doc) {
  if (raw_) return;
  std::vector<std::string_view>& raw = raw_.emplace();
  forEachRawStream(doc, [&](std::string_view data) {
    raw.push_back(data);
    return true;
  });
  // The most the text can hold: streams up to just past the cap, the last
  // one at most a stream's cap, then the document. Reserved at once, the
  // text is never copied as it grows (pages it does not fill are never
  // touched).
  text_.reserve(kScanTextCap + kScanStreamCap + 2 + doc.size());
}

void ScanText::extend(const Deadline& deadline, size_t end) {
  while (!stopped_ && streams_.size() < end && streams_.size() < raw_->size()) {
    // The test comes before a stream is added, so the text can pass kScanTextCap by up to one
    // stream and its line feed; for example, at 15 MiB an 8 MiB stream still goes in, giving 23
    // MiB.
    if (text_.size() > kScanTextCap || deadline.expired()) {
      stopped_ = true;
      break;
    }
    Slice s{text_.size(), 0, {}};
    s.size = inflateAppend((*raw_)[streams_.size()], kScanStreamCap, text_, &s.end);
    streams_.push_back(s);
    // An empty inflation gets no line feed, and its Slice has size 0.
    if (s.size != 0) text_ += '\n';
  }
}

const std::string& ScanText::get(std::string_view doc, const Deadline& deadline) {
  if (done_) return text_;
  index(doc);
  extend(deadline, raw_->size());
  stopped_ = true;
  done_ = true;
  // Inflations kept for streams past the text stay for streamData.
  if (text_.size() < kScanTextCap) text_.append(doc);
  return text_;
}

std::optional<std::string_view> ScanText::streamData(size_t index) const {
  if (index < streams_.size()) {
    return std::string_view(text_).substr(streams_[index].at, streams_[index].size);
  }
  if (auto k = kept_.find(index); k != kept_.end()) return std::string_view(k->second.data);
  return std::nullopt;
}

std::optional<ScanText::Raw> ScanText::rawStreamFrom(std::string_view doc, int64_t offset) {
  index(doc);
  if (offset < 0) return std::nullopt;
  // raw_ holds views into doc in document order, so a binary search on each view's offset finds
  // the first stream starting at or after `offset`.
  auto it = std::lower_bound(raw_->begin(), raw_->end(), static_cast<size_t>(offset),
                             [&](std::string_view data, size_t off) {
                               return static_cast<size_t>(data.data() - doc.data()) < off;
                             });
  if (it == raw_->end()) return std::nullopt;
  return Raw{static_cast<size_t>(it - raw_->begin()), *it};
}

ScanText::Inflated ScanText::inflated(std::string_view doc, const Deadline& deadline, size_t index,
                                      size_t sizeHint, std::string& scratch) {
  this->index(doc);
  // Once get has run, extend is skipped, and an index past streams_ goes to kept_ or to a fresh
  // inflation.
  if (!done_) extend(deadline, index + 1);
  if (index < streams_.size()) {
    const Slice& s = streams_[index];
    return {std::string_view(text_).substr(s.at, s.size), s.end};
  }
  if (auto k = kept_.find(index); k != kept_.end()) return {k->second.data, k->second.end};
  Kept fresh;
  fresh.data.reserve(std::min(sizeHint, kScanStreamCap));
  inflateAppend((*raw_)[index], kScanStreamCap, fresh.data, &fresh.end);
  if (keptBytes_ + fresh.data.size() > kKeptInflationsCap) {
    scratch = std::move(fresh.data);
    return {scratch, fresh.end};
  }
  keptBytes_ += fresh.data.size();
  Kept& k = kept_.emplace(index, std::move(fresh)).first->second;
  return {k.data, k.end};
}

}  // namespace pdf
