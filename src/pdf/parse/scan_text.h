// The scan text that the XFA and link extractors search: the inflated data
// of the document's streams (at most 8 MiB each, each followed by a line
// feed; no stream is added once the text holds more than 16 MiB), then the
// raw document when the text is still below 16 MiB. Both build it the same
// way, so one document builds it once.
//
// An earlier stage that needs one stream's inflated data (the image export)
// takes it from here too: the text is built up to that stream, or, for a
// stream past what the text takes, the inflation is kept for the script
// extractor's stream pass. Each stream is inflated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/parse/deadline.h"
#include "pdf/parse/rawscan.h"

namespace pdf {

inline constexpr size_t kScanTextCap = 16u << 20;
inline constexpr size_t kScanStreamCap = 8u << 20;
// The most inflated data kept for streams past the text.
inline constexpr size_t kKeptInflationsCap = 32u << 20;

// Built at the first call, kept for the document; streams stop being added
// once the deadline has passed.
class ScanText {
 public:
  const std::string& get(std::string_view doc, const Deadline& deadline);

  // The inflated data (at most kScanStreamCap bytes) of the document's
  // `index`-th stream, in the order forEachRawStream finds them, when the
  // text holds that stream or its inflation was kept; none otherwise.
  std::optional<std::string_view> streamData(size_t index) const;

  // The first raw stream whose data starts at `offset` or later: its index
  // and its data; none when there is none.
  struct Raw {
    size_t index = 0;
    std::string_view data;
  };
  std::optional<Raw> rawStreamFrom(std::string_view doc, int64_t offset);

  // A stream's data inflated as the text inflates it, with how that ended.
  struct Inflated {
    std::string_view data;  // at most kScanStreamCap bytes
    InflateEnd end;
  };
  // The inflation of the `index`-th raw stream (rawStreamFrom). Streams up
  // to it go into the text while the text takes them; a stream past the text
  // is inflated on its own, kept while the kept inflations stay below
  // kKeptInflationsCap, otherwise left in `scratch`. `sizeHint` is what the
  // caller expects the inflated size to be.
  Inflated inflated(std::string_view doc, const Deadline& deadline, size_t index, size_t sizeHint,
                    std::string& scratch);

 private:
  struct Slice {
    size_t at = 0;
    size_t size = 0;
    InflateEnd end;
  };
  struct Kept {
    std::string data;
    InflateEnd end;
  };
  void index(std::string_view doc);
  // Adds the streams before `end` to the text while it takes them.
  void extend(const Deadline& deadline, size_t end);

  std::string text_;
  bool stopped_ = false;         // the text takes no more streams
  bool done_ = false;            // the document has been appended: the text is whole
  std::vector<Slice> streams_;   // the streams inflated into the text, in order
  std::optional<std::vector<std::string_view>> raw_;  // every raw stream's data, in order
  std::map<size_t, Kept> kept_;                       // by stream index
  size_t keptBytes_ = 0;
};

}  // namespace pdf
