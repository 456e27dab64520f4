// Stream decoding with a cap: the decoded bytes of a PDF stream go through a
// pipeline that stops the decoder once the cap is reached, so a small stream
// that inflates to gigabytes never gets decoded in full.
#pragma once

#include <qpdf/Constants.h>

#include <cstddef>
#include <optional>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

#include "base/result.h"
#include "pdf/parse/deadline.h"

namespace pdf {

// Thrown by a pipeline to stop the decoder at its cap. Deliberately not a
// std::exception, so nothing between the decoder and us mistakes it for a
// decoding error.
struct StreamCapReached {};

// Keeps at most `cap` bytes; when more arrive it keeps the first `cap` and
// stops the decoder. With a deadline it also stops the decoder, with what
// arrived so far, once the deadline has passed (read once per
// kDeadlineCheckBytes received).
class CappedSink : public Pipeline {
 public:
  CappedSink(std::string& out, size_t cap, const Deadline* deadline = nullptr);
  void write(unsigned char const* data, size_t len) override;
  void finish() override {}
  bool capped() const { return capped_; }
  bool expired() const { return check_.expired(); }

 private:
  std::string& out_;
  size_t cap_;
  DeadlineCheck check_;
  bool capped_ = false;
};

// Hands the data on to `next` and stops the decoder, with what it handed
// on, once the deadline has passed.
class DeadlinePipe : public Pipeline {
 public:
  DeadlinePipe(Pipeline& next, const Deadline* deadline);
  void write(unsigned char const* data, size_t len) override;
  void finish() override { next_.finish(); }
  bool expired() const { return check_.expired(); }

 private:
  Pipeline& next_;
  DeadlineCheck check_;
};

// Counts the data without keeping it, and stops the decoder at the end of
// the write that brings the count to `enough`, or once the deadline has
// passed.
class ByteCounter : public Pipeline {
 public:
  ByteCounter(uint64_t enough, const Deadline* deadline);
  void write(unsigned char const* data, size_t len) override;
  void finish() override {}
  uint64_t count() const { return count_; }
  bool expired() const { return check_.expired(); }

 private:
  uint64_t enough_;
  uint64_t count_ = 0;
  DeadlineCheck check_;
};

// What a decoder is handed at most. A stream beyond them is not decoded:
// its decoding is that stream's error.
inline constexpr size_t kMaxFilterDepth = 32;  // filters in one stream's chain
// The bytes of one predictor row (columns x colours x bits per component);
// an image's predictor is besides no wider than the image.
inline constexpr uint64_t kMaxPredictorRowBytes = 1u << 20;
inline constexpr int64_t kMaxPredictorColors = 32;

// Why a stream is not handed to a decoder.
enum class DecodeRefusal {
  kNone,
  kTooManyFilters,    // more than kMaxFilterDepth filters
  kPredictorTooWide,  // a predictor row beyond the bounds
};

// Tests `stream`'s filters and their parameters against the bounds; the
// error says which one it passes.
DecodeRefusal decodeRefusal(QPDFObjectHandle stream, std::optional<base::Error>* why = nullptr);

// A new stream of `stream`'s document with its stored data and filters and
// no predictor, as a reader that ignores a predictor beyond its bounds
// decodes it.
base::Result<QPDFObjectHandle> withoutPredictor(QPDFObjectHandle stream);

struct StreamData {
  std::string bytes;
  bool capped = false;   // the stream had more than the cap
  bool expired = false;  // the deadline stopped the decoding
};

// The data of `stream` decoded to `level` (qpdf_dl_none: as stored), at most
// `cap` bytes. Errors: the object is not a stream, or decoding failed before
// any limit was reached. With a deadline, decoding stops with what it has
// once the deadline has passed (`expired` set).
base::Result<StreamData> readStreamCapped(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                                          size_t cap, const Deadline* deadline = nullptr);

// Pipes the decoded data of `stream` into `sink`; a StreamCapReached thrown by
// the sink ends decoding early and counts as success (`stopped` set). Other
// failures become errors, and so does a stream that decodeRefusal refuses
// (at every level but qpdf_dl_none, which decodes nothing).
base::Result<void> pipeStream(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                              Pipeline& sink, bool* stopped);

}  // namespace pdf
