// Machine and user folders, file paths, the executable's path, and the
// names in a folder (listed, added, removed).
//
// On Linux the machine-wide data folder is $ProgramData when that is set and
// non-empty, else /var/lib; the product folder "Pelagrin" lies under it. The
// home folder is $HOME. On Windows they are %ProgramData% (else
// C:\ProgramData) and %USERPROFILE%, and paths follow filepath's Windows
// rules (both separators, volume names, "\" in what is made).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

// File paths with the rules of Go's path/filepath on this system.
// Lexical clean-up: repeated separators, "." and resolvable ".." removed;
// "" becomes ".".
std::string cleanPath(std::string_view path);
// `dir` and `name` joined by one separator, then cleaned ("" and a name give
// the cleaned name).
std::string joinPath(std::string_view dir, std::string_view name);
// Everything but the last element, cleaned ("." for a bare name).
std::string dirName(std::string_view path);

// The machine-wide data folder.
std::string machineDataDir();
// The product folder: machineDataDir() joined with "Pelagrin". Created by its
// writers when missing.
std::string programDataDir();
// The home folder of the account that runs the process: $HOME; the error
// "$HOME is not defined" when it is unset or empty (on Windows
// %USERPROFILE% and "%userprofile% is not defined").
base::Result<std::string> homeDir();
// The running executable's path, symbolic links resolved by the system; an
// error when it is unknown.
base::Result<std::string> executablePath();

// Creates `path` and every missing parent with `mode` (less the umask); no
// error when it already is a folder. Errors read "mkdir PATH: CAUSE" with the
// system's error text (as base::errnoText gives it).
base::Result<void> makeDirAll(const std::string& path, unsigned mode);

struct FolderEntry {
  std::string name;
  bool regular = false;  // a regular file (a symbolic link is not followed)
};
// Every entry of `dir` but "." and "..", in the system's order. Errors read
// "open DIR: CAUSE".
base::Result<std::vector<FolderEntry>> listFolder(const std::string& dir);

// True when `path` names something (symbolic links followed).
bool pathExists(const std::string& path);

// Removes the name `path` (not a folder). Errors read "remove PATH: CAUSE";
// kNotFound when there is no such name.
base::Result<void> removeFile(const std::string& path);

// Gives the file `from` the second name `to`, never replacing one: kAlreadyExists
// when `to` exists. Errors read "link TO: CAUSE".
base::Result<void> linkFile(const std::string& from, const std::string& to);

}  // namespace platform
