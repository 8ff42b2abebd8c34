// Logical palettes of window mode on the screen's palette model: making a palette, selecting it
// into a device context, realising it onto the screen's palette, animating its reserved
// entries, reading the screen's entries. A realised palette's changes show at once: the
// presentation shows its last picture again.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"
#include "platform/types.h"

namespace sorumedo {

class GdiPalette;
using PaletteHandle = GdiPalette*;

// A device context as far as palettes go.
struct PaletteDC {
  WindowHandle window = nullptr;
  PaletteHandle selected = nullptr;
};
using PaletteDCHandle = PaletteDC*;

// The screen's side of the window palettes, the window system's (platform/system/
// window_system.h): one context serves the screen and the window (both draw on the one screen
// palette), the palette realised last, and how many palettes exist.
struct ScreenPaletteState {
  PaletteDC screenDC;
  PaletteHandle realized = nullptr;
  int livePalettes = 0;
};

constexpr uint16_t kLogPaletteVersion = 0x300;

struct LogPalette {
  uint16_t version;
  uint16_t entryCount;
  PaletteEntry entries[256];
};

// Null when the description is not a 256-entry palette of version 0x300, or when a fault was
// injected.
PaletteHandle CreatePalette(const LogPalette* description);
// Frees a palette (which must not stay selected anywhere); false for null.
bool DeleteObject(PaletteHandle palette);

// The screen's context (window null) or a window's; null for an unknown window.
PaletteDCHandle GetDC(WindowHandle window);
bool ReleaseDC(WindowHandle window, PaletteDCHandle dc);

// Selects palette into dc and returns the one it displaced (null when none).
PaletteHandle SelectPalette(PaletteDCHandle dc, PaletteHandle palette, bool background);
// Puts the selected palette's free entries (10..245) into the screen's palette and makes it the
// realised one; returns how many entries were mapped (0 when none is selected).
uint32_t RealizePalette(PaletteDCHandle dc);
uint32_t GetSystemPaletteEntries(PaletteDCHandle dc, uint32_t start, uint32_t count,
                                 PaletteEntry* out);
// Replaces the entries of palette that are flagged PC_RESERVED; a realised palette's changed
// entries reach the screen at once. False for null arguments or a range beyond 256.
bool AnimatePalette(PaletteHandle palette, uint32_t start, uint32_t count,
                    const PaletteEntry* entries);

// The palette's current entries (256), for tests; null for null.
const PaletteEntry* PaletteEntries(PaletteHandle palette);
// The palette last realised and still alive; null when none.
PaletteHandle RealizedPalette();
// How many logical palettes exist (to catch leaks in tests).
int LivePaletteCount();
// Makes the next CreatePalette fail (after `skip` successful ones); one of the display faults
// (platform/display/surface.h), cleared with them.
void FailNextPaletteCreation(int skip = 0);

}  // namespace sorumedo
