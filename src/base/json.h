// The JSON document, reader, writer and record binding; see the headers
// under base/json/. Kept for the includes outside base until they name the
// header they need.
#pragma once

#include "base/json/bind.h"
#include "base/json/read.h"
#include "base/json/value.h"
#include "base/json/write.h"
