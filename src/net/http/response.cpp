/*
 * Writes the two standard answers through a Response: a plain-text error marked nosniff, and JSON,
 * each body ending in a line feed; the value overload encodes first and then reuses the encoded
 * one.
 */
#include "net/http/response.h"

#include "base/json/write.h"

namespace net {

void httpError(Response& w, std::string_view message, int status) {
  w.setHeader("Content-Type", "text/plain; charset=utf-8");
  w.setHeader("X-Content-Type-Options", "nosniff");
  w.setStatus(status);
  w.write(message);
  w.write("\n");
}

void writeJSON(Response& w, std::string_view encoded, int status) {
  w.setHeader("Content-Type", "application/json");
  w.setStatus(status);
  w.write(encoded);
  w.write("\n");
}

void writeJSON(Response& w, const base::json::Value& v, int status) {
  // The encoded string is a temporary that lives until this full call returns, so the view passed
  // on stays valid while it is written.
  writeJSON(w, std::string_view(base::json::write(v)), status);
}

}  // namespace net
