// The per-user folder ".pelagrin" in the home folder, where the enterprise
// side keeps its state (identity, device id, SIEM settings, retry queue).
#pragma once

#include <string>

#include "base/result.h"

namespace enterprise {

// The folder; empty until initConfigDir has run.
std::string configDir();
// Sets configDir to the home folder joined with ".pelagrin" and creates it
// (parents too) with mode 0700. Errors: "cannot determine home directory:
// %w", or the creation's error unchanged (configDir is set by then).
base::Result<void> initConfigDir();
// Replaces configDir (tests).
void setConfigDir(std::string dir);

}  // namespace enterprise
