// The tier engine the tiered family stages share.
#pragma once

#include "scoring/frame.h"

namespace scoring {}  // namespace scoring
