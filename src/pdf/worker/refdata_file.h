// The agent's reference-data snapshot as the sealed file that rides with a
// job when the worker's copy is of another version: the worker scores
// against it and never reads the reference-data folder itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "refdata/snapshot.h"

namespace pdf::worker {

std::string encodeSnapshot(const refdata::Snapshot& snapshot);
// The snapshot, with the version it had in the agent.
base::Result<std::shared_ptr<const refdata::Snapshot>> decodeSnapshot(std::string_view bytes);

}  // namespace pdf::worker
