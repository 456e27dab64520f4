// The detectors of the XFA exploit signal, each a test on the text of all
// scripts of the form.
#pragma once

#include <string_view>

namespace pdf {

bool hasExportXFADataExploit(std::string_view script);
bool hasDangerousFilePath(std::string_view script);
bool hasXFAShellExecution(std::string_view script);
bool hasXFAStartupFileWrite(std::string_view script);

}  // namespace pdf
