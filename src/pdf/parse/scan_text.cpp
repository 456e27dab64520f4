#include "pdf/parse/scan_text.h"

#include "pdf/parse/raw_streams.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

const std::string& ScanText::get(std::string_view doc, const Deadline& deadline) {
  if (text_) return *text_;
  std::string& scan = text_.emplace();
  forEachRawStream(doc, [&](std::string_view raw) {
    if (scan.size() > kScanTextCap || deadline.expired()) return false;
    std::string data = inflateCapped(raw, kScanStreamCap);
    if (!data.empty()) {
      scan += data;
      scan += '\n';
    }
    return true;
  });
  if (scan.size() < kScanTextCap) scan.append(doc);
  return scan;
}

}  // namespace pdf
