// The screen's 256-entry palette as an 8-bit desktop would hold it: twenty static colours
// (entries 0..9 and 246..255, with 0 black and 255 white) and 236 free entries that a realised
// window palette fills. GDI text on 8-bit surfaces without a palette maps its colours here.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"

namespace sorumedo {

constexpr uint32_t kStaticColorsLow = 10;    // entries 0..9
constexpr uint32_t kStaticColorsHigh = 246;  // entries 246..255

// The current entries (256).
const PaletteEntry* SystemPalette();
// Copies entries into the screen's palette; the static entries are never changed.
void SetSystemPaletteEntries(uint32_t start, uint32_t count, const PaletteEntry* entries);
// Back to the start-up state: the static colours and black free entries.
void ResetSystemPaletteEntries();

// The index of palette whose colour is nearest to (red, green, blue); the static entries win
// ties, so black and white map to 0 and 255 of a palette built on the system palette.
uint8_t NearestPaletteIndex(const PaletteEntry* palette, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace sorumedo
