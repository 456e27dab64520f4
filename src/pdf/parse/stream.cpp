#include "pdf/parse/stream.h"

#include <exception>

#include "base/format.h"

namespace pdf {

CappedSink::CappedSink(std::string& out, size_t cap)
    : Pipeline("capped sink", nullptr), out_(out), cap_(cap) {}

void CappedSink::write(unsigned char const* data, size_t len) {
  size_t room = cap_ - out_.size();
  if (len <= room) {
    out_.append(reinterpret_cast<const char*>(data), len);
    return;
  }
  out_.append(reinterpret_cast<const char*>(data), room);
  capped_ = true;
  throw StreamCapReached{};
}

base::Result<void> pipeStream(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                              Pipeline& sink, bool* stopped) {
  if (stopped) *stopped = false;
  try {
    if (!stream.isStream()) return base::Error("not a stream");
    bool attempted = false;
    bool ok = stream.pipeStreamData(&sink, &attempted, 0, level, true, false);
    if (!ok) return base::Error("stream data could not be decoded");
    if (level != qpdf_dl_none && !attempted) return base::Error("stream filters not supported");
    return base::success();
  } catch (const StreamCapReached&) {
    if (stopped) *stopped = true;
    return base::success();
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

base::Result<StreamData> readStreamCapped(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                                          size_t cap) {
  StreamData d;
  CappedSink sink(d.bytes, cap);
  auto r = pipeStream(stream, level, sink, nullptr);
  if (!r) return r.error();
  d.capped = sink.capped();
  return d;
}

}  // namespace pdf
