/*
 * Guards qpdf stream decoding with size and time limits. The three Pipeline sinks throw
 * StreamCapReached to cut decoding short at a cap or a deadline, and pipeStream turns that into
 * success with `stopped` set; a std::exception raised during decoding becomes an error instead.
 * Before decoding, decodeRefusal checks the filter count and each predictor's row width, so
 * oversized parameters never reach a decoder. readStreamCapped joins a CappedSink to pipeStream
 * and reports whether the cap or the deadline ended the read. withoutPredictor rebuilds a stream
 * with its predictor keys removed.
 */
#include "pdf/parse/stream.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/format.h"

namespace pdf {

CappedSink::CappedSink(std::string& out, size_t cap, const Deadline* deadline)
    : Pipeline("capped sink", nullptr), out_(out), cap_(cap), check_(deadline) {}

void CappedSink::write(unsigned char const* data, size_t len) {
  // When the deadline check reports that time has passed, this chunk is dropped whole.
  if (check_.passed(len)) throw StreamCapReached{};
  // For example, with cap 10 and 8 bytes held, a 5-byte write keeps 2, sets capped_ and throws,
  // while a 2-byte write fits exactly and is not counted as capped.
  size_t room = cap_ - out_.size();
  if (len <= room) {
    out_.append(reinterpret_cast<const char*>(data), len);
    return;
  }
  out_.append(reinterpret_cast<const char*>(data), room);
  capped_ = true;
  throw StreamCapReached{};
}

DeadlinePipe::DeadlinePipe(Pipeline& next, const Deadline* deadline)
    : Pipeline("deadline pipe", nullptr), next_(next), check_(deadline) {}

void DeadlinePipe::write(unsigned char const* data, size_t len) {
  if (check_.passed(len)) throw StreamCapReached{};
  next_.write(data, len);
}

ByteCounter::ByteCounter(uint64_t enough, const Deadline* deadline)
    : Pipeline("byte counter", nullptr), enough_(enough), check_(deadline) {}

void ByteCounter::write(unsigned char const*, size_t len) {
  if (check_.passed(len)) throw StreamCapReached{};
  count_ += len;
  // The whole write is counted before the test, so count() can end above enough_.
  if (count_ >= enough_) throw StreamCapReached{};
}

namespace {

// A missing key (null) or any non-integer gives the default.
int64_t intOr(QPDFObjectHandle h, int64_t dflt) { return h.isInteger() ? h.getIntValue() : dflt; }

// The predictor of one filter's parameters against the bounds; `width` is
// the image's stated width, 0 for a stream that is no image.
std::optional<base::Error> predictorBound(QPDFObjectHandle parms, int64_t width) {
  if (!parms.isDictionary()) return std::nullopt;
  // A parameter that is there but no integer is read differently by the
  // two libraries (the text extractor takes the number a malformed token
  // begins with, the object model none): neither reading is trusted.
  for (const char* key : {"/Predictor", "/Columns", "/Colors", "/BitsPerComponent"}) {
    QPDFObjectHandle v = parms.getKey(key);
    if (!v.isNull() && !v.isInteger()) {
      return base::Error(base::format("predictor parameter %s is not an integer", key));
    }
  }
  // A predictor of 1 or less, or none at all, means there is no prediction and so no row to bound.
  if (intOr(parms.getKey("/Predictor"), 1) <= 1) return std::nullopt;
  const int64_t columns = intOr(parms.getKey("/Columns"), 1);
  const int64_t colors = intOr(parms.getKey("/Colors"), 1);
  const int64_t bits = intOr(parms.getKey("/BitsPerComponent"), 8);
  // Values the decoders refuse on their own are theirs to refuse.
  if (columns <= 0 || colors <= 0 || bits <= 0 || bits > 16) return std::nullopt;
  // A width of 0 (no image, or no integer /Width) skips this test.
  if (width > 0 && columns > width) {
    return base::Error(
        base::format("predictor of %d columns is wider than the image (%d)", columns, width));
  }
  // This bounds columns*colors*bits/8 by kMaxPredictorRowBytes, written as a division so the
  // product is never formed; with colors 3 and bits 8, columns above 8388608/24 = 349525 are
  // refused. colors ≤ 32 and bits ≤ 16 keep the divisor at most 512.
  if (colors > kMaxPredictorColors ||
      static_cast<uint64_t>(columns) >
          kMaxPredictorRowBytes * 8 / static_cast<uint64_t>(colors * bits)) {
    return base::Error(
        base::format("predictor rows of %d columns x %d colours are wider than %d bytes", columns,
                     colors, kMaxPredictorRowBytes));
  }
  return std::nullopt;
}

}  // namespace

DecodeRefusal decodeRefusal(QPDFObjectHandle stream, std::optional<base::Error>* why) {
  QPDFObjectHandle dict = stream.getDict();
  QPDFObjectHandle filter = dict.getKey("/Filter");
  // Only an array can go over the depth; a single name is one filter.
  if (filter.isArray() && static_cast<size_t>(filter.getArrayNItems()) > kMaxFilterDepth) {
    if (why) {
      *why = base::Error(base::format("stream has %d filters, more than %d",
                                      filter.getArrayNItems(), kMaxFilterDepth));
    }
    return DecodeRefusal::kTooManyFilters;
  }
  const int64_t width =
      dict.getKey("/Subtype").isNameAndEquals("/Image") ? intOr(dict.getKey("/Width"), 0) : 0;
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  std::optional<base::Error> err;
  if (parms.isArray()) {
    // Only the first kMaxFilterDepth parameter entries are checked, and the first error found ends
    // the loop.
    const int n = std::min(parms.getArrayNItems(), static_cast<int>(kMaxFilterDepth));
    for (int i = 0; i < n && !err; ++i) err = predictorBound(parms.getArrayItem(i), width);
  } else {
    err = predictorBound(parms, width);
  }
  if (!err) return DecodeRefusal::kNone;
  if (why) *why = std::move(err);
  return DecodeRefusal::kPredictorTooWide;
}

base::Result<void> pipeStream(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                              Pipeline& sink, bool* stopped) {
  if (stopped) *stopped = false;
  try {
    if (!stream.isStream()) return base::Error("not a stream");
    if (level != qpdf_dl_none) {
      std::optional<base::Error> why;
      if (decodeRefusal(stream, &why) != DecodeRefusal::kNone) return std::move(*why);
    }
    bool attempted = false;
    // qpdf warnings are suppressed, and `attempted` reports whether qpdf tried to apply the
    // stream's filters.
    bool ok = stream.pipeStreamData(&sink, &attempted, 0, level, true, false);
    if (!ok) return base::Error("stream data could not be decoded");
    // A false `attempted` means the filters were not applied, so the sink did not get decoded
    // data; that is an error at every decoding level.
    if (level != qpdf_dl_none && !attempted) return base::Error("stream filters not supported");
    return base::success();
  } catch (const StreamCapReached&) {
    if (stopped) *stopped = true;
    return base::success();
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

base::Result<QPDFObjectHandle> withoutPredictor(QPDFObjectHandle stream) {
  try {
    if (!stream.isStream() || stream.getOwningQPDF() == nullptr) return base::Error("not a stream");
    auto plain = [](QPDFObjectHandle parms) {
      if (!parms.isDictionary()) return parms;
      // The shallow copy leaves the source stream's own parameter dictionary unchanged.
      QPDFObjectHandle p = parms.shallowCopy();
      p.removeKey("/Predictor");
      return p;
    };
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isArray()) {
      QPDFObjectHandle list = QPDFObjectHandle::newArray();
      for (int i = 0; i < parms.getArrayNItems(); ++i)
        list.appendItem(plain(parms.getArrayItem(i)));
      parms = list;
    } else {
      parms = plain(parms);
    }
    // The stored, still-encoded bytes are given the original /Filter with predictor-free
    // parameters, so decoding the new stream runs the same filters without prediction.
    std::shared_ptr<Buffer> raw = stream.getRawStreamData();
    std::string data(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    QPDFObjectHandle out = QPDFObjectHandle::newStream(stream.getOwningQPDF());
    out.replaceStreamData(data, dict.getKey("/Filter"), parms);
    return out;
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

base::Result<StreamData> readStreamCapped(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                                          size_t cap, const Deadline* deadline) {
  StreamData d;
  CappedSink sink(d.bytes, cap, deadline);
  auto r = pipeStream(stream, level, sink, nullptr);
  if (!r) return r.error();
  // A StreamCapReached leaves r successful, so these flags are what set a cut-short read apart
  // from a whole one.
  d.capped = sink.capped();
  d.expired = sink.expired();
  return d;
}

}  // namespace pdf
