/*
 * Ties an SDL subsystem's lifetime to an object and hashes device names into 16-byte ids.
 */
#include "platform/system/device_library.h"

#include <SDL.h>

#include <cstring>

#include "platform/system/test_faults.h"

namespace sorumedo {
namespace {

Uint32 SubsystemOf(DeviceLibraryKind kind) {
  switch (kind) {
    case DeviceLibraryKind::kDisplay:
      return SDL_INIT_VIDEO;
    case DeviceLibraryKind::kSound:
      return SDL_INIT_AUDIO;
    default:
      return SDL_INIT_JOYSTICK;
  }
}

}  // namespace

DeviceLibrary::DeviceLibrary(DeviceLibraryKind kind) : kind_(kind) {
  if (DeviceLibraryLoadFails(static_cast<int>(kind))) return;
  // On failure loaded_ stays false, so the destructor skips its quit; SDL counts inits per
  // subsystem, and an unmatched quit would take away another holder's.
  loaded_ = SDL_InitSubSystem(SubsystemOf(kind)) == 0;
}

DeviceLibrary::~DeviceLibrary() {
  if (loaded_) SDL_QuitSubSystem(SubsystemOf(kind_));
}

void FailDeviceLibraryLoad(DeviceLibraryKind kind, bool fail) {
  SetDeviceLibraryLoadFails(static_cast<int>(kind), fail);
}

Guid GuidFromName(const std::string& name) {
  // FNV-1a over the name, spread over 16 bytes: the same device keeps the same id.
  Guid guid{};
  // Two 64-bit hashes, one per half of the id; changing a constant here changes the ids devices
  // get.
  uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull * 7;
  for (unsigned char c : name) {
    h1 = (h1 ^ c) * 1099511628211ull;
    h2 = (h2 ^ c) * 1469598103934665603ull + 0x9E37;
  }
  std::memcpy(guid.bytes, &h1, 8);
  std::memcpy(guid.bytes + 8, &h2, 8);
  return guid;
}

}  // namespace sorumedo
