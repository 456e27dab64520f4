/*
 * Produces the agent's device id. loadOrCreateDeviceID reuses the trimmed contents of device_id
 * when they are at least 32 bytes long. Otherwise it generates a fresh UUID, tries to write it,
 * and returns it even when the write fails.
 */
#include "enterprise/identity/device_id.h"

#include <random>

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "base/random.h"
#include "base/strings.h"
#include "platform/folders.h"

namespace enterprise {

std::string generateUUID() {
  unsigned char b[16];
  if (!base::randomBytes(b, sizeof b)) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  // Sets the version nibble to 4 and the top variant bits to 10, which is the layout of a random
  // (version-4) UUID. The 16 bytes then print as 8-4-4-4-12 hex groups.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    base::appendFormat(out, "%02x", b[i]);
  }
  return out;
}

std::string loadOrCreateDeviceID(const std::string& configDir) {
  const std::string path = platform::joinPath(configDir, "device_id");
  if (auto text = base::readFile(path)) {
    std::string id(base::trimSpace(*text));
    if (id.size() >= 32) return id;
  }
  std::string id = generateUUID();
  (void)base::writeFileReplacing(path, id);
  base::log::printf("[identity] generated new device ID: %s", id);
  return id;
}

}  // namespace enterprise
