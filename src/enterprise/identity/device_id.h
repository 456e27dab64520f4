// The agent's own device id, kept in "device_id" in the per-user folder.
#pragma once

#include <string>

namespace enterprise {

// The device id from device_id (trimmed, at least 32 bytes), else a new one
// written there.
std::string loadOrCreateDeviceID(const std::string& configDir);
// A fresh version-4 UUID from the cryptographic random source.
std::string generateUUID();

}  // namespace enterprise
