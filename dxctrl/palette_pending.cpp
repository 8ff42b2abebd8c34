// A minimal window palette until the full palette code exists: the palette is realised on the
// screen's palette model as soon as it is made.
#include "dxctrl/palette.h"
#include "platform/display/system_palette.h"

namespace sorumedo {

uint32_t ResetSystemPalette() {
  ResetSystemPaletteEntries();
  return 1;
}

uint32_t CreateWindowPalette(const PaletteEntry* palette) {
  if (palette == nullptr) return 0;
  SetSystemPaletteEntries(kStaticColorsLow, kStaticColorsHigh - kStaticColorsLow,
                          palette + kStaticColorsLow);
  return 1;
}

}  // namespace sorumedo
