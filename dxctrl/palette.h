// The window palette of window mode (the game's colours over the screen's static colours), the
// four palette fades of both modes, and the main window's placement for window or full screen.
#pragma once

#include <cstdint>
#include <functional>

#include "base/state.h"
#include "dxctrl/surfaces.h"
#include "platform/display/surface.h"
#include "platform/system/gdi_palette.h"
#include "platform/system/window.h"

namespace sorumedo {

// The window palette, the fades and the display palette they act on belong to the display
// objects (DisplayDevices in dxctrl/surfaces.h: CreateWindowPalette, RealizeWindowPalette,
// ReleaseWindowPalette, FadeOutWindowPalette, FadeInWindowPalette, FadeOutPalette,
// FadeInPalette); what needs none of them is here.

// Fills every free entry of the screen's palette with black, so the next realised palette gets
// the free entries in order. 1, or 0 when the temporary palette cannot be made.
uint32_t ResetSystemPalette();

// Fills out with palette scaled by level/256 (red, green and blue; flags copied).
void ScalePalette(const PaletteEntry* palette, int32_t level, PaletteEntry* out);

// The main window's placement, noted once at start-up.
struct WindowFrame {
  WindowHandle window = nullptr;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  WindowRect rect{0, 0, 0, 0};

  // Notes the window's styles and rectangle. 1 when all were read, else 0.
  uint32_t Attach(WindowHandle handle);
  // Full screen: a top-most pop-up of width × height. Window mode: the noted style back, sized
  // for a client area of width × height. 1 placed, 0 not.
  uint32_t SetMode(int32_t width, int32_t height, uint32_t fullScreen);
};

}  // namespace sorumedo
