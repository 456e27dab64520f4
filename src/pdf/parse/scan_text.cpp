#include "pdf/parse/scan_text.h"

#include "pdf/parse/raw_streams.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

const std::string& ScanText::get(std::string_view doc, const Deadline& deadline) {
  if (text_) return *text_;
  std::string& scan = text_.emplace();
  // The most it can hold: streams up to just past the cap, the last one at
  // most a stream's cap, then the document. Reserved at once, the text is
  // never copied as it grows (pages it does not fill are never touched).
  scan.reserve(kScanTextCap + kScanStreamCap + 2 + doc.size());
  forEachRawStream(doc, [&](std::string_view raw) {
    if (scan.size() > kScanTextCap || deadline.expired()) return false;
    size_t at = scan.size();
    size_t n = inflateAppend(raw, kScanStreamCap, scan);
    streams_.push_back({at, n});
    if (n != 0) scan += '\n';
    return true;
  });
  if (scan.size() < kScanTextCap) scan.append(doc);
  return scan;
}

std::optional<std::string_view> ScanText::streamData(size_t index) const {
  if (!text_ || index >= streams_.size()) return std::nullopt;
  return std::string_view(*text_).substr(streams_[index].at, streams_[index].size);
}

}  // namespace pdf
