// The tier engine the tiered family stages share.
#include "scoring/heuristics/tiers.h"
