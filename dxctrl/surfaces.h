// The process-wide display objects: the display object, the presentation surfaces, the five
// sprite sheets, the window clipper, the 8-bit palette and the game palette. Each pointer is null
// until the set-up creates its object and is cleared again by whoever releases it.
#pragma once

#include "platform/display/surface.h"

namespace sorumedo {

// --- the display objects: main thread only, no lock ----------------------------------------------
// Made by SetupDirectX (and the game palette by the sprite sheets' loading), drawn on by the
// scenes, presented by the display frame, released by ShutdownDirectX; all on the main thread.
// The receive thread never draws.
extern DirectDraw* DirectDrawObject;
extern Surface* PrimarySurface;
extern Surface* BackSurface;
extern Clipper* WindowClipper;
extern Palette* DirectDrawPalette;

// Sprite sheets (sizes in pixels).
extern Surface* CharacterSurface;  // 256 × 480, picture 110
extern Surface* MapChipSurface;    // 640 × 32, picture 111
extern Surface* EffectSurface;     // 288 × 48, picture 113
extern Surface* FontAsciiSurface;  // 256 × 96, picture 112
extern Surface* LetterSurface;     // 384 × 176, picture 114

constexpr int kPaletteSize = 256;
// Entries 10..245 from picture 110 (flags PC_RESERVED), the rest from the system palette.
extern PaletteEntry GamePalette[kPaletteSize];

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

}  // namespace sorumedo
