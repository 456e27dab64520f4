// What a route handler writes: headers, a status and the body; and the two
// standard answers, Go's http.Error and a JSON value.
#pragma once

#include <string_view>

#include "base/json/value.h"

namespace net {

class Response {
 public:
  virtual ~Response() = default;
  // Sets (replaces) a header before the body is written.
  virtual void setHeader(std::string_view name, std::string_view value) = 0;
  virtual void addHeader(std::string_view name, std::string_view value) = 0;
  virtual void setStatus(int status) = 0;          // default 200
  virtual void write(std::string_view bytes) = 0;  // appends to the body
};

// Go's http.Error: the status, "text/plain; charset=utf-8", "nosniff", and
// the message with a line end.
void httpError(Response& w, std::string_view message, int status);
// A JSON answer: "application/json", the encoded value and a line end.
void writeJSON(Response& w, std::string_view encoded, int status = 200);
void writeJSON(Response& w, const base::json::Value& v, int status = 200);

}  // namespace net
