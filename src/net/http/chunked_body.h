// A chunked request body as Go 1.19's server reads it: a size line is read
// up to its line feed (shorter than 4,096 bytes with it), loses its
// trailing blanks, tabs, CRs and LFs and whatever follows a ';', and is
// hexadecimal of at most 16 digits (none is a size of 0); a chunk's data is
// followed by CR LF exactly; after the last chunk comes CR LF, or trailer
// fields up to an empty line.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "net/http/conn_stream.h"

namespace net {

class ChunkedBody {
 public:
  // `buffer` holds what was read after the head; what follows the body is
  // left in it.
  ChunkedBody(ConnStream& stream, boost::beast::flat_buffer& buffer)
      : stream_(stream), buffer_(buffer) {}

  bool done() const { return state_ == State::Done; }
  // The trailer had a line or a total over the header limit.
  bool trailerTooLarge() const { return trailerTooLarge_; }

  // Reads up to `n` (> 0) bytes of the body into `p`: how many, 0 only once
  // the body has ended. The error's message is Go's text for the fault.
  base::Result<size_t> read(char* p, size_t n);

 private:
  enum class State { Size, Data, DataEnd, Trailer, Done };

  // Reads more into the buffer; false with `err` set at the end or a break.
  bool fill(const char* atEnd, base::Error& err);
  base::Result<void> readSizeLine();
  base::Result<void> readDataEnd();
  base::Result<void> readTrailer();

  ConnStream& stream_;
  boost::beast::flat_buffer& buffer_;
  State state_ = State::Size;
  uint64_t left_ = 0;  // of the chunk's data
  bool trailerTooLarge_ = false;
};

}  // namespace net
