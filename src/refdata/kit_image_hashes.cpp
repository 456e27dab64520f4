/*
 * Loads kit_image_hashes.txt into a set of 16-character lowercase hex hashes and answers
 * membership queries. Comment lines may carry an "algorithm:" directive, matched without regard to
 * case; the last one wins. Entry lines are lowercased, trimmed, and kept when isHash accepts them.
 * The set is published only when the declared algorithm equals ExpectedKitHashAlgorithm ignoring
 * case. A missing, empty or different declaration logs an error and publishes nothing.
 */
#include "refdata/kit_image_hashes.h"

#include <optional>

#include "base/log.h"
#include "base/strings.h"
#include "refdata/line_file.h"
#include "refdata/line_rules.h"

namespace refdata {

namespace {

bool isHash(std::string_view s) {
  if (s.size() != 16) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

constexpr std::string_view kDirective = "algorithm:";

}  // namespace

base::Result<void> kitHashStore::loadFromFile(const std::string& path) {
  KitHashSet set;
  std::optional<std::string> declared;  // the last directive's value
  auto mtime = readLineFile(path, [&](int64_t lineNo, std::string_view raw) {
    const ClassifiedLine line = classifyLine(raw);
    switch (line.kind) {
      case ClassifiedLine::Kind::Empty:
        return;
      case ClassifiedLine::Kind::Comment: {
        const std::string_view body = base::trimSpace(line.text);
        // rfind at position 0 can only match at the start, so this is a prefix test on the
        // lowercased body; the value is cut from the original body and keeps its case.
        if (base::toLower(body).rfind(kDirective, 0) == 0) {
          declared = std::string(base::trimSpace(body.substr(kDirective.size())));
        }
        return;
      }
      case ClassifiedLine::Kind::Entry: {
        const std::string entry(base::trimSpace(base::toLower(line.text)));
        if (entry.empty()) return;
        if (isHash(entry)) {
          set.insert(entry);
        } else {
          base::log::printf("[refdata] kit_image_hashes.txt line %d: skipping malformed entry %q",
                            lineNo, entry);
        }
        return;
      }
    }
  });
  if (!mtime) return mtime.error();

  if (!declared || declared->empty()) {
    base::log::printf(
        "[refdata] ERROR: kit_image_hashes.txt at %s declares no Algorithm: directive. Expected "
        "%q. REFUSING to load — blocklist remains at previous state. Add a '# Algorithm: %s' line "
        "to the file to enable.",
        path, ExpectedKitHashAlgorithm, ExpectedKitHashAlgorithm);
  } else if (base::equalFold(*declared, ExpectedKitHashAlgorithm)) {
    const size_t n = set.size();
    publish(std::move(set));
    base::log::printf("[refdata] loaded %d kit image hashes from %s (algorithm=%s)", n, path,
                      *declared);
  } else {
    base::log::printf(
        "[refdata] ERROR: kit_image_hashes.txt at %s declares Algorithm: %q but loader expects "
        "%q. REFUSING to load — bit-ordering or library mismatch would produce silent false "
        "negatives. Regenerate hashes under the current pipeline or update "
        "ExpectedKitHashAlgorithm in code if this is an authorized version bump.",
        path, *declared, ExpectedKitHashAlgorithm);
  }
  // This runs after both publishing and refusing, so the recorded time follows the file that was
  // read, not what was installed.
  setMtime(*mtime);
  return base::success();
}

bool hasKitHash(const KitHashSet& set, std::string_view hash) {
  // The query is normalized the way entries were, so uppercase or padded input still matches.
  return set.count(base::toLower(base::trimSpace(hash))) > 0;
}

}  // namespace refdata
