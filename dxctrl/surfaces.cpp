// The process-wide display objects.
#include "dxctrl/surfaces.h"

namespace sorumedo {

// Defines the globals that the header only declares; each pointer starts null and the palette
// zeroed, before any set-up code can look at them.
DirectDraw* DirectDrawObject = nullptr;
Surface* PrimarySurface = nullptr;
Surface* BackSurface = nullptr;
Clipper* WindowClipper = nullptr;
Palette* DirectDrawPalette = nullptr;

Surface* CharacterSurface = nullptr;
Surface* MapChipSurface = nullptr;
Surface* EffectSurface = nullptr;
Surface* FontAsciiSurface = nullptr;
Surface* LetterSurface = nullptr;

PaletteEntry GamePalette[kPaletteSize] = {};

}  // namespace sorumedo
