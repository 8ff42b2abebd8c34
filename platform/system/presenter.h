// Puts the game's 640 × 480 picture into the SDL window: the largest whole-number scale that
// fits the window's drawable area, centred with black bars, sharp pixels. An 8-bit picture goes
// through the palette in force (the primary surface's palette in full screen, else the screen's
// palette); the 256-entry colour lookup is rebuilt only when that palette changes.
//
// Two ways to the screen. Without a graphics card (the display driver set to emulation only, or
// no GL but one the processor emulates) the picture is converted and scaled in one pass straight
// into the window's own pixels: on an X server with shared memory, an image of our own that
// holds each picture row once, widened, and that the server copies into as many window rows as
// the scale asks (no round trip per picture); elsewhere SDL's window surface. With a card, it
// goes through a streaming texture that the card scales. Either way only the rows that changed
// since the last picture are converted and sent, a picture whose pixels and palette did not change
// is not presented at all, and the bars are painted when the window's size changes, not with every
// picture. The picture is read where its primary surface keeps it, with the rows that surface
// says changed (Surface::GetShownPicture): no copy of it is made here unless that surface goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display/desktop.h"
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

// How pictures reach the window.
enum class PresentPath {
  kAutomatic,      // from the display driver's kind and the machine (the default)
  kWindowSurface,  // the processor writes the window's own pixels
  kRenderer,       // an SDL renderer with a streaming texture (the graphics card's path)
};

// What the presentation did, for tests and the measurement.
struct PresenterStats {
  uint64_t pictures;             // presentations that reached the window
  uint64_t unchanged;            // pictures not presented: neither pixels nor palette had changed
  uint64_t rowsConverted;        // picture rows converted
  uint64_t lookupBuilds;         // colour lookups built
  uint64_t sharedImagePictures;  // of the pictures, those sent through our own image on X
  uint64_t imageWaits;           // of those, the ones that waited for the server's last read
  PresentPlacement last;         // placement of the last picture
};

// The presentation of one desktop's pictures in one SDL window at a time. The window layer
// owns the program's (platform/system/window_system.h) and binds it to its first window; a
// test or a measurement may make one of its own. Main thread only.
class Presenter final : public Presentation {
 public:
  // The desktop (which must outlive the presenter) gives the screen's palette that 8-bit
  // pictures are shown with in window mode; it is told about the presenter while one is bound.
  explicit Presenter(Desktop& desktop);
  ~Presenter() override;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Binds the presentation to an SDL window (SDL_Window*) and makes it the desktop's
  // presentation. Null unbinds (and frees what the presentation made).
  bool Attach(void* sdlWindow);

  // Presentation: shows a picture of the desktop's primary surface; shows the last picture
  // again with the palette as it is now (a palette fade or realisation changes the colours
  // while the picture stays; an exposed window needs its pixels again; nothing when no picture
  // was shown yet); forgets the primary surface of the last picture (its palette is read for
  // every showing), as the display object goes: the picture itself stays, shown with the
  // screen's palette.
  void Present(const Surface* primary, const Surface* picture) override;
  void ShowAgain() override;
  void ForgetSurfaces() override;
  void KeepPicture() override;

  // Chooses the path for windows attached from now on (tests and measurements).
  void SetPath(PresentPath path);
  // The path in use for the attached window: kAutomatic until the first picture decides it.
  PresentPath path() const;
  // Whether the window surface path may use a shared image of our own on X, for windows
  // attached from now on (true by default; tests turn it off to hold SDL's window surface too).
  void AllowSharedImage(bool allowed);

  PresenterStats stats() const;
  // What shows the pictures: "window surface" when they go straight into the window's pixels,
  // else the SDL name of the renderer ("software", "opengl", ...); empty before the first
  // picture.
  std::string RendererName() const;
  // The colours (0xAARRGGBB) of a width × height area at (x, y) of what the window shows now,
  // row after row; false when it cannot say.
  bool ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* argb);
  bool ReadPixel(int32_t x, int32_t y, uint32_t* argb);

  // Converts an 8-bit picture (or one of 16/24/32 bits) into 32-bit XRGB pixels through the
  // palette; the lookup is the one this presenter keeps (rebuilt when the palette differs).
  void ConvertPicture(const Surface* picture, const PaletteEntry* palette, uint32_t* out,
                      int32_t outPitchPixels);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorumedo
