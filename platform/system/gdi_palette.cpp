// Logical palettes over the screen's palette model (platform/display/system_palette.h).
#include "platform/system/gdi_palette.h"

#include <cstring>

#include "platform/display/desktop.h"
#include "platform/display/system_palette.h"
#include "platform/system/window_system.h"

namespace sorumedo {

class GdiPalette {
 public:
  PaletteEntry entries[256];
};

namespace {

ScreenPaletteState& Screen() { return TheWindowSystem().palettes; }

}  // namespace

PaletteHandle CreatePalette(const LogPalette* description) {
  if (description == nullptr || description->version != kLogPaletteVersion ||
      description->entryCount != 256)
    return nullptr;
  // Asked only after the description has passed, so a rejected one leaves an injected fault
  // untouched.
  if (TakeDisplayFault(DisplayOp::kCreateWindowPalette)) return nullptr;
  auto* palette = new GdiPalette();
  std::memcpy(palette->entries, description->entries, sizeof(palette->entries));
  ++Screen().livePalettes;
  return palette;
}

bool DeleteObject(PaletteHandle palette) {
  if (palette == nullptr) return false;
  ScreenPaletteState& screen = Screen();
  // Both references go before the memory does: RealizePalette would read a freed selection, and a
  // new palette at the same address would pass for the realised one in AnimatePalette.
  if (screen.realized == palette) screen.realized = nullptr;
  if (screen.screenDC.selected == palette) screen.screenDC.selected = nullptr;
  delete palette;
  --screen.livePalettes;
  return true;
}

PaletteDCHandle GetDC(WindowHandle window) {
  // One context serves the screen and the window: both draw on the one screen palette.
  PaletteDC& dc = Screen().screenDC;
  dc.window = window;
  return &dc;
}

bool ReleaseDC(WindowHandle, PaletteDCHandle dc) { return dc != nullptr; }

// Changes only the context; the screen keeps its colours until RealizePalette. Ownership of both
// palettes stays with the caller.
PaletteHandle SelectPalette(PaletteDCHandle dc, PaletteHandle palette, bool) {
  if (dc == nullptr) return nullptr;
  PaletteHandle previous = dc->selected;
  dc->selected = palette;
  return previous;
}

uint32_t RealizePalette(PaletteDCHandle dc) {
  if (dc == nullptr || dc->selected == nullptr) return 0;
  Desktop& desktop = TheDesktop();
  // The upper bound is exclusive: 10 up to 246 gives 236 entries. The source pointer is offset
  // because SetEntries reads from the first entry to be written.
  desktop.palette().SetEntries(kStaticColorsLow, kStaticColorsHigh - kStaticColorsLow,
                               dc->selected->entries + kStaticColorsLow);
  Screen().realized = dc->selected;
  desktop.ShowAgain();
  return kStaticColorsHigh - kStaticColorsLow;
}

uint32_t GetSystemPaletteEntries(PaletteDCHandle dc, uint32_t start, uint32_t count,
                                 PaletteEntry* out) {
  // Testing start first keeps 256 - start from wrapping, and start + count is never formed, so a
  // huge count cannot slip through. Start 250 with count 10 is refused, as only 6 entries remain.
  if (dc == nullptr || out == nullptr || start > 256 || count > 256 - start) return 0;
  std::memcpy(out, TheDesktop().palette().entries() + start, count * sizeof(PaletteEntry));
  return count;
}

bool AnimatePalette(PaletteHandle palette, uint32_t start, uint32_t count,
                    const PaletteEntry* entries) {
  if (palette == nullptr || entries == nullptr || start > 256 || count > 256 - start) return false;
  Desktop& desktop = TheDesktop();
  const bool isRealized = palette == Screen().realized;
  bool changed = false;
  for (uint32_t i = start; i < start + count; ++i) {
    if ((palette->entries[i].flags & PC_RESERVED) == 0) continue;  // only reserved entries move
    // The flags are replaced too, so an entry that arrives without PC_RESERVED stays fixed in
    // later calls.
    palette->entries[i] = entries[i - start];
    // Entries outside the free range change in the palette alone. With start 8 and count 4, all
    // reserved, entries 8 to 11 are updated but only 10 and 11 reach the screen.
    if (isRealized && i >= kStaticColorsLow && i < kStaticColorsHigh) {
      desktop.palette().SetEntries(i, 1, &palette->entries[i]);
      changed = true;
    }
  }
  // One redraw after the loop covers all changed entries.
  if (changed) desktop.ShowAgain();
  return true;
}

// Points into the palette itself, so it shows later animation and is invalid after DeleteObject.
const PaletteEntry* PaletteEntries(PaletteHandle palette) {
  return palette != nullptr ? palette->entries : nullptr;
}

PaletteHandle RealizedPalette() { return Screen().realized; }

int LivePaletteCount() { return Screen().livePalettes; }

void FailNextPaletteCreation(int skip) {
  FailNextDisplayCall(DisplayOp::kCreateWindowPalette, skip);
}

}  // namespace sorumedo
