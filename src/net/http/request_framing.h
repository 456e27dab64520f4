// What a read head says of its body and its connection, and the answers
// Go 1.19's server gives a head it has read but will not serve: its Host
// lines, transfer coding, length, version, field names and values, in
// Go's order. Where Go reads a length beside "chunked", our server refuses
// the request: two peers may frame it apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "net/http/request_head.h"

namespace net {

// Go's plain answers to a head it cannot read, and to one over its bounds.
inline constexpr std::string_view kBadRequestAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
    "close\r\n\r\n400 Bad Request";
inline constexpr std::string_view kHeaderTooLargeAnswer =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
    "charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large";

struct RequestFraming {
  enum class Expect {
    None,      // no expectation, or one the body needs no answer for
    Continue,  // "100-continue" with a body to come: answer 100 before reading it
    Other,     // an expectation the server cannot meet: 417
  };

  // Go's whole answer (status line, headers and text) to a head it will
  // not serve, the connection closing after it; empty when it is served.
  std::string_view refusal;
  bool chunked = false;
  // The declared length; nullopt with no length (no body unless chunked).
  std::optional<uint64_t> contentLength;
  // The answer is an HTTP/1.0 one.
  bool http10 = false;
  // The client asks for the connection to close after the answer (on
  // HTTP/1.0, by not asking to keep it).
  bool close = false;
  Expect expect = Expect::None;
};

RequestFraming frameRequest(const RequestHead& head);

// Go's answer to a head it cannot read, by the reader's verdict.
std::string_view unreadableHeadAnswer(RequestHead::Read verdict);

}  // namespace net
