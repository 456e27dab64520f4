// Who owns a credential store and who reads it: identities taken from the
// store's path and from the reader's image path, and the same-owner rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/process_lookup.h"

namespace monitor {

// All lower case, each possibly empty.
struct isIdentity {
  std::string pkgName;
  std::string publisher;
  std::string folder;
  std::string base;

  // "pkg:NAME", "dir:FOLDER", "exe:BASE" for the parts that are set, joined
  // by ","; "<unknown>" with none. The publisher is not shown.
  std::string String() const;
};

// The text after the first `anchor` up to the next backslash; nullopt when
// the anchor is missing or followed by nothing.
std::optional<std::string> isSegAfter(std::string_view lowerPath, std::string_view anchor);
// The owner of a store: the package folder after "\packages\" and the
// application folder after the first of "\localcache\roaming\",
// "\localcache\local\", "\appdata\roaming\", "\appdata\local\" that gives one.
isIdentity isOwnerFromStorePath(std::string_view lowerPath);
// The reader: the image's file name without ".exe", the package folder
// after "\windowsapps\", the folder after "\appdata\roaming\" or
// "\appdata\local\". An image placeholder ("<pid ...") is the base as a
// whole.
isIdentity isAccessorIdentity(std::string_view lowerImagePath);
// The owner matches the reader by package name, publisher, folder, or by
// the folder without " desktop" and then " browser" (exact comparisons).
bool isOwnerMatches(const isIdentity& owner, const isIdentity& reader);
// With an owner package: the reader is packaged with the store's family
// (pkgName, "_" and the publisher when set), ignoring case. Without one:
// isOwnerMatches.
bool isSameAppOwner(const isIdentity& owner, const isIdentity& reader,
                    const pkgIdent& readerPackage);
// isSameAppOwner with the package family of process `pid`, asked only when
// the owner has a package.
bool sameAppOwner(ProcessLookup& processes, uint32_t pid, const isIdentity& owner,
                  const isIdentity& reader);

}  // namespace monitor
