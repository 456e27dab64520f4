// Scripts of the document: the JavaScript of its actions, name tree and
// objects, found by scanning the raw bytes and the inflated stream data
// (compressed object streams included), not the cross-reference structure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/parse/pipeline.h"

namespace pdf {

// Limits of the script scan.
inline constexpr size_t kMaxScripts = 64;
inline constexpr size_t kScriptByteCap = 2u << 20;  // 2 MiB per script

// One indirect object of the raw scan: its key ("12 0"), its object number
// as written and its body between "obj" and "endobj".
struct RawObject {
  std::string key;
  std::string_view number;
  std::string_view body;
  size_t offset = 0;  // where the object starts in the document
};

// Every indirect object of the raw bytes; a later object with the same key
// replaces the earlier one. `objects` is ordered by ascending object number,
// then byte offset, so a walk over the table is the same on every run.
struct RawObjectTable {
  std::vector<RawObject> objects;
  std::unordered_map<std::string, size_t> byKey;  // index into objects

  const RawObject* find(const std::string& key) const;
};

RawObjectTable rawObjectTable(std::string_view doc);

// The script a "/JS" entry designates: `after` is the text right after
// "/JS"; a literal or hexadecimal string, or a reference to an object of
// the table whose stream or string is the script. Empty when none.
std::string resolveJSValue(std::string_view after, const RawObjectTable& table);

// Where the JavaScript action in object `key` (with body `body`) is
// attached: "open_action", "field_aa", "doc_aa" or "names_tree".
std::string classifyJSLocation(std::string_view body, std::string_view key,
                               const RawObjectTable& table);

// At most 64 scripts of at most 2 MiB each. Stops early, with what it has,
// once the deadline has passed. With a scan text, the stream pass builds it
// (for the later stages too) and reads the streams it holds from there.
Extracted<std::vector<EmbeddedJSEntry>> runJSExtraction(std::string_view doc,
                                                        const Deadline& deadline,
                                                        ScanText* scan = nullptr);
// The extractor row: stores EmbeddedJS or JSErr.
void extractJS(ExtractContext& x);

}  // namespace pdf
