// The server's route table: exact paths to handlers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http/request.h"
#include "net/http/response.h"

namespace net {

using Handler = std::function<void(Request&, Response&)>;

class Router {
 public:
  // Exact path; a later registration of the same path replaces the earlier.
  void handle(std::string path, Handler h);
  // The handler for `path`, or nullptr (the server answers 404).
  const Handler* find(std::string_view path) const;

 private:
  std::vector<std::pair<std::string, Handler>> routes_;
};

}  // namespace net
