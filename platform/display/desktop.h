// The desktop the display objects run on: its size and pixel format (what window mode draws
// in), the screen's palette, and what puts the pictures of its primary surfaces on the screen.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/display/surface.h"
#include "platform/display/system_palette.h"

namespace sorumedo {

// What puts pictures on the screen: called after every successful Flip (picture = the back
// buffer) and every successful copy onto a primary surface (picture = the copied surface).
// Empty (the default) shows nothing.
using PresentHook = std::function<void(const Surface* primary, const Surface* picture)>;

// Used from the main thread, the screen palette's writes aside (they are locked).
class Desktop {
 public:
  // 640 × 480 at 8 bits per pixel, the screen's start-up palette, nothing shown.
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The size and format window mode runs on (tests set deeper desktops). Display objects take
  // it when they are made and when they leave full screen.
  void Set(uint32_t width, uint32_t height, const PixelFormat& format);
  const PixelFormat& format() const { return format_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  ScreenPalette& palette() { return palette_; }
  const ScreenPalette& palette() const { return palette_; }

  // The presentation sets its hook here as it binds to a window (tests set their own).
  void SetPresentHook(PresentHook hook) { presentHook_ = std::move(hook); }
  void Present(const Surface* primary, const Surface* picture) const {
    if (presentHook_) presentHook_(primary, picture);
  }

 private:
  uint32_t width_ = 640;
  uint32_t height_ = 480;
  PixelFormat format_ = kFormat8;
  ScreenPalette palette_;
  PresentHook presentHook_;
};

// The desktop of the screen the program shows on. There is one screen, as there is one SDL
// video subsystem; the Win32-style calls that come without a handle (a window's GDI context,
// the window palette, a font's colours on a surface of no display object) and the start-up
// reach it here, and each display object is handed the one it runs on.
Desktop& TheDesktop();

}  // namespace sorumedo
