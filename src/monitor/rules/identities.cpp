#include "monitor/rules/identities.h"

#include <vector>

#include "base/strings.h"
#include "monitor/process_lookup.h"

namespace monitor {

namespace {

// A package folder name split at its underscores: the first part is the
// name, the last the publisher (none with one part).
void setPackage(isIdentity& id, const std::string& segment) {
  const size_t first = segment.find('_');
  if (first == std::string::npos) {
    id.pkgName = segment;
    return;
  }
  id.pkgName = segment.substr(0, first);
  id.publisher = segment.substr(segment.rfind('_') + 1);
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string isIdentity::String() const {
  std::vector<std::string> parts;
  if (!pkgName.empty()) parts.push_back("pkg:" + pkgName);
  if (!folder.empty()) parts.push_back("dir:" + folder);
  if (!base.empty()) parts.push_back("exe:" + base);
  if (parts.empty()) return "<unknown>";
  std::string out = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) out += "," + parts[i];
  return out;
}

std::optional<std::string> isSegAfter(std::string_view lowerPath, std::string_view anchor) {
  const size_t at = lowerPath.find(anchor);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = lowerPath.substr(at + anchor.size());
  rest = rest.substr(0, rest.find('\\'));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

isIdentity isOwnerFromStorePath(std::string_view lowerPath) {
  isIdentity id;
  if (auto pkg = isSegAfter(lowerPath, "\\packages\\")) setPackage(id, *pkg);
  for (std::string_view anchor : {"\\localcache\\roaming\\", "\\localcache\\local\\",
                                  "\\appdata\\roaming\\", "\\appdata\\local\\"}) {
    if (auto folder = isSegAfter(lowerPath, anchor)) {
      id.folder = *folder;
      break;
    }
  }
  return id;
}

isIdentity isAccessorIdentity(std::string_view lowerImagePath) {
  isIdentity id;
  // A placeholder is no path: its slash separates no folder.
  if (isImagePlaceholder(std::string(lowerImagePath))) {
    id.base = std::string(lowerImagePath);
    return id;
  }
  const size_t slash = lowerImagePath.find_last_of("\\/");
  std::string base = base::toLower(
      slash == std::string_view::npos ? lowerImagePath : lowerImagePath.substr(slash + 1));
  if (endsWith(base, ".exe")) base.resize(base.size() - 4);
  id.base = base;
  if (auto pkg = isSegAfter(lowerImagePath, "\\windowsapps\\")) setPackage(id, *pkg);
  if (auto folder = isSegAfter(lowerImagePath, "\\appdata\\roaming\\")) {
    id.folder = *folder;
  } else if (auto local = isSegAfter(lowerImagePath, "\\appdata\\local\\")) {
    id.folder = *local;
  }
  return id;
}

bool isOwnerMatches(const isIdentity& owner, const isIdentity& reader) {
  if (!owner.pkgName.empty() && (owner.pkgName == reader.pkgName || owner.pkgName == reader.base)) {
    return true;
  }
  if (!owner.publisher.empty() && owner.publisher == reader.publisher) return true;
  if (!owner.folder.empty() && (owner.folder == reader.base || owner.folder == reader.folder)) {
    return true;
  }
  if (!owner.folder.empty() && !reader.base.empty()) {
    std::string_view trimmed = owner.folder;
    if (endsWith(trimmed, " desktop")) trimmed.remove_suffix(8);
    if (endsWith(trimmed, " browser")) trimmed.remove_suffix(8);
    if (trimmed.size() < owner.folder.size() && trimmed == reader.base) return true;
  }
  return false;
}

bool isSameAppOwner(const isIdentity& owner, const isIdentity& reader,
                    const pkgIdent& readerPackage) {
  if (!owner.pkgName.empty()) {
    std::string family = owner.pkgName;
    if (!owner.publisher.empty()) family += "_" + owner.publisher;
    return readerPackage.packaged && base::equalFold(readerPackage.family, family);
  }
  return isOwnerMatches(owner, reader);
}

bool sameAppOwner(ProcessLookup& processes, uint32_t pid, const isIdentity& owner,
                  const isIdentity& reader) {
  const pkgIdent package = owner.pkgName.empty() ? pkgIdent{} : processes.packageFamilyForPID(pid);
  return isSameAppOwner(owner, reader, package);
}

}  // namespace monitor
