// The screen's 256-entry palette as an 8-bit desktop would hold it: twenty static colours
// (entries 0..9 and 246..255, with 0 black and 255 white) and 236 free entries that a realised
// window palette fills. GDI text on 8-bit surfaces without a palette maps its colours here.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/display/surface.h"

namespace sorumedo {

constexpr uint32_t kStaticColorsLow = 10;    // entries 0..9
constexpr uint32_t kStaticColorsHigh = 246;  // entries 246..255

// One screen's palette, owned by its desktop (platform/display/desktop.h). Writes are locked;
// the entries are read without the lock, as the screen would show them.
class ScreenPalette {
 public:
  ScreenPalette();
  ScreenPalette(const ScreenPalette&) = delete;
  ScreenPalette& operator=(const ScreenPalette&) = delete;

  // The current entries (256).
  const PaletteEntry* entries() const { return entries_.data(); }
  // Copies entries into the screen's palette; the static entries are never changed.
  void SetEntries(uint32_t start, uint32_t count, const PaletteEntry* entries);
  // Back to the start-up state: the static colours and black free entries.
  void Reset();

 private:
  std::mutex lock_;
  std::array<PaletteEntry, 256> entries_;
};

// The index of palette whose colour is nearest to (red, green, blue); the static entries win
// ties, so black and white map to 0 and 255 of a palette built on the system palette.
uint8_t NearestPaletteIndex(const PaletteEntry* palette, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace sorumedo
