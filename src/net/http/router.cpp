/*
 * Keeps routes as path-handler pairs in registration order, matched by exact equality with a
 * linear scan; registering a path again replaces its handler in place.
 */
#include "net/http/router.h"

namespace net {

void Router::handle(std::string path, Handler h) {
  for (auto& r : routes_) {
    if (r.first == path) {
      r.second = std::move(h);
      return;
    }
  }
  routes_.emplace_back(std::move(path), std::move(h));
}

const Handler* Router::find(std::string_view path) const {
  for (const auto& r : routes_) {
    // The pointer is into routes_, so a later handle() that appends may move it.
    if (r.first == path) return &r.second;
  }
  return nullptr;
}

}  // namespace net
