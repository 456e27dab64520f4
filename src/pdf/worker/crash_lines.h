// The crash line of every guarded unit by its id, as the agent keeps it.
// When a worker's crash is charged to a unit, the agent logs the unit's
// line from this table; a worker that names a unit by an id the table does
// not hold is not believed, so a worker that has been taken over chooses
// no format string of the agent's and forges no line through one.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pdf::worker {

class CrashLines {
 public:
  // The agent's units: one per row of the extractor table, and the units
  // of pdf/guarded_unit.h.
  static CrashLines standard();

  // A unit `id` whose guard logs `crashLine` (%v the crash value, %s the
  // stack) after a crash.
  void add(std::string_view id, std::string crashLine);

  // The line of the unit named by `key` (protocol.h's unit keys); none
  // when the key is malformed or its id is not in the table.
  const std::string* ofKey(std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> lines_;
};

}  // namespace pdf::worker
