/*
 * Lists the display drivers for the device setup and later turns the chosen one back into an SDL
 * renderer. No table links the two steps: the listing and the lookup both walk SDL's driver list
 * and derive each id from the driver's name again. A choice therefore holds as long as SDL still
 * offers a driver of that name, even at another index.
 */
#include "platform/system/render_drivers.h"

#include <SDL.h>

#include <cstring>

#include "platform/system/device_library.h"

namespace sorumedo {
namespace {

// The id of a render driver: from its name, kept apart from other devices' names.
Guid RenderDriverGuid(const char* name) { return GuidFromName(std::string("render:") + name); }

}  // namespace

HResult EnumDisplayDrivers(const std::function<uint32_t(const DisplayDriverInfo&)>& callback) {
  if (TakeDisplayFault(DisplayOp::kEnumDisplayDrivers)) return DDERR_GENERIC;
  const int count = SDL_GetNumRenderDrivers();
  if (count < 0) return DDERR_GENERIC;
  if (callback(DisplayDriverInfo{nullptr, kPrimaryDisplayDriverText, "display"}) == 0) return DD_OK;
  for (int i = 0; i < count; ++i) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) != 0 || info.name == nullptr) continue;
    const Guid guid = RenderDriverGuid(info.name);
    // guid points at a local of this turn, so a callback that keeps the id has to copy its bytes
    // before returning.
    if (callback(DisplayDriverInfo{&guid, std::string("SDL ") + info.name, info.name}) == 0) break;
  }
  return DD_OK;
}

void FailDisplayDriverEnumeration(bool fail) {
  HoldDisplayFault(DisplayOp::kEnumDisplayDrivers, fail);
}

void* CreateRendererForDriver(void* sdlWindow, DriverKind driver, const uint8_t* guid) {
  auto* window = static_cast<SDL_Window*>(sdlWindow);
  if (window == nullptr) return nullptr;
  switch (driver) {
    case DriverKind::kHardwareOnly:
      return SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    case DriverKind::kEmulationOnly:
      return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    case DriverKind::kGuid: {
      if (guid == nullptr) return nullptr;
      const int count = SDL_GetNumRenderDrivers();
      for (int i = 0; i < count; ++i) {
        SDL_RendererInfo info{};
        if (SDL_GetRenderDriverInfo(i, &info) != 0 || info.name == nullptr) continue;
        // i counts SDL's own list, skipped entries included, because SDL_CreateRenderer takes that
        // same index.
        if (std::memcmp(RenderDriverGuid(info.name).bytes, guid, 16) == 0)
          return SDL_CreateRenderer(window, i, 0);
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace sorumedo
