// Puts the game's 640 × 480 picture into the SDL window: the largest whole-number scale that
// fits the window's drawable area, centred with black bars, sharp pixels. An 8-bit picture goes
// through the palette in force (the primary surface's palette in full screen, else the screen's
// palette) into a locked streaming texture, once per picture; the 256-entry colour lookup is
// rebuilt only when that palette changes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/surface.h"

namespace sorumedo {

struct PresentPlacement {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t scale;  // 0 when the area is smaller than the picture (then scaled down to fit)
};

// Where a picture of pictureWidth × pictureHeight sits in an output area of that size.
PresentPlacement PlacePicture(int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
                              int32_t pictureHeight);

// Binds the presentation to an SDL window (SDL_Window*), making its renderer and texture, and
// hooks it to the display's primary surface. Null unbinds (and frees them).
bool AttachPresenter(void* sdlWindow);
// Shows the last picture again with the palette as it is now (a palette fade or realisation
// changes the colours while the picture stays). Nothing when no picture was shown yet.
void RepresentLastPicture();
// Forgets the primary surface of the last picture (its palette is read for every showing);
// called before the display object goes. The picture itself stays, shown with the screen's
// palette.
void ForgetPresentedSurfaces();

// What the presentation did, for tests and the measurement.
struct PresenterStats {
  uint64_t pictures;      // pictures converted and shown
  uint64_t lookupBuilds;  // colour lookups built
  PresentPlacement last;  // placement of the last picture
};
PresenterStats GetPresenterStats();
// The SDL name of the renderer in use ("software", "opengl", ...); empty when there is none.
std::string PresenterRendererName();
// The colour (0xAARRGGBB) at (x, y) of what the window shows now; false when it cannot say.
bool ReadPresentedPixel(int32_t x, int32_t y, uint32_t* argb);

// Converts an 8-bit picture (or one of 16/24/32 bits) into 32-bit XRGB pixels through the
// palette; the lookup is the one the presenter keeps (rebuilt when the palette differs).
void ConvertPicture(const Surface* picture, const PaletteEntry* palette, uint32_t* out,
                    int32_t outPitchPixels);

}  // namespace sorumedo
