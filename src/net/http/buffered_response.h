// The server's Response: headers and body kept until the handler returns,
// then written as one answer with Go's header rules.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "net/http/response.h"

namespace net {

class BufferedResponse : public Response {
 public:
  void setHeader(std::string_view name, std::string_view value) override;
  void addHeader(std::string_view name, std::string_view value) override;
  // As Go's WriteHeader: the first status (or the first write) holds.
  void setStatus(int status) override;
  void write(std::string_view bytes) override;

  // Forgets everything written, for an answer in place of the handler's.
  void reset();
  // As reset, for the connection's next request: the body's buffer is kept
  // unless it grew past `keepBytes`.
  void recycle(size_t keepBytes);
  bool hasHeader(std::string_view canonicalKey) const;
  // The handler asked for the connection to close ("Connection: close").
  bool closes() const;

  // The whole answer as it goes on the wire, dated `now`.
  std::string serialize(bool headRequest, bool keepAlive, bool http10, base::Time now) const;
  // The status line and headers of that answer into `out` (replaced), and
  // the body bytes that follow them.
  void serializeHead(std::string& out, bool keepAlive, bool http10, base::Time now) const;
  std::string_view wireBody(bool headRequest) const;

 private:
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  int status_ = 200;
  bool wroteHeader_ = false;
};

// Go's textproto.CanonicalMIMEHeaderKey for the names we write.
std::string canonicalHeaderKey(std::string_view name);

}  // namespace net
