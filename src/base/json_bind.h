// Binding records to JSON; see base/json/bind.h. Kept for the includes
// outside base until they name that header.
#pragma once

#include "base/json/bind.h"
