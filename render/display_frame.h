// The display frame: showing the composed back surface and recovering lost surfaces.
#pragma once

#include <cstdint>

#include "dxctrl/surfaces.h"
#include "platform/display/surface.h"

namespace sorumedo {

void PresentFrame(DisplayDevices& display);
uint32_t RestoreGraphics(DisplayDevices& display);

// Copies rect of sheet to (x, y) of BackSurface, with the sheet's colour key when keyed. A busy
// surface is tried once more with the wait flag; a lost one runs RestoreGraphics and the piece
// stays undrawn; any other failure is reported as "BltError <tag>:x:y,left:top:right:bottom".
void SheetBlit(DisplayDevices& display, int32_t x, int32_t y, Surface* sheet, const Rect& rect,
               bool keyed, const char* tag);

}  // namespace sorumedo
