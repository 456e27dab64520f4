#include "base/crash.h"

#include <boost/stacktrace.hpp>

namespace base {

std::string currentStack() {
  try {
    // Skip this function's own frame.
    boost::stacktrace::stacktrace st(1, static_cast<std::size_t>(-1));
    std::string out;
    std::size_t i = 0;
    for (const auto& frame : st) {
      std::string name = frame.name();
      std::string file = frame.source_file();
      out.push_back('#');
      out += std::to_string(i++);
      out.push_back(' ');
      out += name.empty() ? "??" : name;
      if (!file.empty()) {
        out += " at ";
        out += file;
        out.push_back(':');
        out += std::to_string(frame.source_line());
      }
      out.push_back('\n');
    }
    return out;
  } catch (...) {
    return "(stack unavailable)\n";
  }
}

}  // namespace base
