/*
 * Builds the agent's table from a unit id to the crash line its guard logs, taking ids from the
 * extractor table and the guarded units, and looks a line up from a worker's unit key.
 */
#include "pdf/worker/crash_lines.h"

#include <utility>

#include "pdf/guarded_unit.h"
#include "pdf/parse/pipeline.h"
#include "pdf/worker/protocol.h"

namespace pdf::worker {

CrashLines CrashLines::standard() {
  CrashLines lines;
  for (const ExtractorRow& row : extractorTable()) lines.add(row.label, extractorCrashLine(row));
  for (const UnitLine& unit : kUnitLines) lines.add(unit.id, std::string(unit.crashLine));
  return lines;
}

void CrashLines::add(std::string_view id, std::string crashLine) {
  // A later add with the same id replaces the line, so a guarded unit overrides an extractor row
  // that has the same label.
  lines_.insert_or_assign(std::string(id), std::move(crashLine));
}

const std::string* CrashLines::ofKey(std::string_view key) const {
  // A malformed key has no id, and the lookup returns null.
  std::optional<std::string_view> id = unitIdOfKey(key);
  if (!id) return nullptr;
  auto it = lines_.find(*id);
  return it == lines_.end() ? nullptr : &it->second;
}

}  // namespace pdf::worker
