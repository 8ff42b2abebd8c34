// The display drivers the device setup lists, and the SDL renderer that the chosen one stands
// for. The first driver is the primary one: it has no id and leaves the choice of renderer to
// the presenter; then come SDL's render drivers, each with an id made from its name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/display/surface.h"     // DriverKind, HResult
#include "platform/types.h"  // Guid

namespace sorumedo {

struct DisplayDriverInfo {
  const Guid* guid;  // nullptr: the primary display driver
  std::string description;
  std::string name;
};

constexpr char kPrimaryDisplayDriverText[] = "Primary Display Driver";

// Calls back once per driver until the callback returns 0. DD_OK, or DDERR_GENERIC when the
// drivers cannot be listed.
HResult EnumDisplayDrivers(const std::function<uint32_t(const DisplayDriverInfo&)>& callback);
// Tests: EnumDisplayDrivers fails while fail is true (a held display fault, cleared with the
// others by ClearDisplayFaults).
void FailDisplayDriverEnumeration(bool fail);

// The renderer (SDL_Renderer*) for a chosen driver on a window (SDL_Window*): an accelerated one
// for kHardwareOnly, SDL's software renderer for kEmulationOnly, the render driver listed under
// guid for kGuid. nullptr for kDefault and when that renderer cannot be made.
void* CreateRendererForDriver(void* sdlWindow, DriverKind driver, const uint8_t* guid);

}  // namespace sorumedo
