// The window palette of window mode (the game's colours over the screen's static colours), the
// four palette fades of both modes, and the main window's placement for window or full screen.
#pragma once

#include <cstdint>
#include <functional>

#include "base/state.h"
#include "platform/display/surface.h"
#include "platform/system/gdi_palette.h"
#include "platform/system/window.h"

namespace sorumedo {

// --- the palettes in use: main thread only, no lock ----------------------------------------------
// Made, faded, realised and released by the start-up, the scenes and the window procedure.

// The window palette, or null. Made by CreateWindowPalette, freed by ReleaseWindowPalette.
extern PaletteHandle WindowPalette;
// 1 while a full-screen fade runs.
extern uint32_t fadeBusy;

// Fills every free entry of the screen's palette with black, so the next realised palette gets
// the free entries in order. 1, or 0 when the temporary palette cannot be made.
uint32_t ResetSystemPalette();
// Makes the window palette from palette's entries 10..245 (flags PC_RESERVED) over the system
// palette's static entries; the palette it replaces is freed. The game's window is the only
// one on the screen, so the new palette is realised at once. 1 made, 0 failed.
uint32_t CreateWindowPalette(const PaletteEntry* palette);
// Realises the window palette through the window's context (when there is one); 1.
uint32_t RealizeWindowPalette(WindowHandle window);
// Gives the screen back its palette and frees the window palette; 1. Nothing when none.
uint32_t ReleaseWindowPalette();

// Window mode: show palette scaled from full colour down to black, or from black up to the
// palette itself, by step (below 1 counts as 1), one change at least 16 ms after the last.
uint32_t FadeOutWindowPalette(const PaletteEntry* palette, int32_t step);
uint32_t FadeInWindowPalette(const PaletteEntry* palette, int32_t step);
// Full screen: the same on the display palette, each change after the vertical blank (or
// 16 ms where that cannot be waited for). 0 when another full-screen fade runs or the palette
// cannot be set.
uint32_t FadeOutPalette(Palette* ddPalette, const PaletteEntry* palette, int32_t step);
uint32_t FadeInPalette(Palette* ddPalette, const PaletteEntry* palette, int32_t step);

// Fills out with palette scaled by level/256 (red, green and blue; flags copied).
void ScalePalette(const PaletteEntry* palette, int32_t level, PaletteEntry* out);

// Sees every palette a fade shows, just after it was shown (tests); empty to remove.
using FadeObserver = std::function<void(const PaletteEntry* shown)>;
void SetFadeObserver(FadeObserver observer);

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
