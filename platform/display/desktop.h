// The desktop the display objects run on: its size and pixel format (what window mode draws
// in), the screen's palette, and what puts the pictures of its primary surfaces on the screen.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/display/surface.h"
#include "platform/display/system_palette.h"

namespace sorumedo {

// What puts the pictures of a desktop's primary surfaces on the screen (the window layer's
// presenter, platform/system/presenter.h; tests have their own).
class Presentation {
 public:
  virtual ~Presentation() = default;
  // After every successful Flip (picture = the back buffer) and every successful copy onto a
  // primary surface (picture = the copied surface). The primary surface keeps what it shows
  // and which of its rows changed (Surface::GetShownPicture, TakeShownChanges).
  virtual void Present(const Surface* primary, const Surface* picture) = 0;
  // The screen's palette or the primary surface's changed: the last picture again.
  virtual void ShowAgain() {}
  // A primary surface or its display object goes: nothing of it may be read from now on.
  virtual void ForgetSurfaces() {}
  // The pixels a primary surface shows are about to be overwritten by other than a picture (a
  // restored surface's junk): a presentation that reads them where they are keeps its own copy.
  virtual void KeepPicture() {}
};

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

  // The presentation sets itself here as it binds to a window (tests set their own); null (the
  // default) shows nothing. It must stay until it is replaced.
  void SetPresentation(Presentation* presentation) {
    // The one replaced hears of the surfaces no more: it keeps its own copy of the last picture.
    if (presentation_ != nullptr && presentation_ != presentation) presentation_->KeepPicture();
    presentation_ = presentation;
  }
  Presentation* presentation() const { return presentation_; }
  void Present(const Surface* primary, const Surface* picture) const {
    if (presentation_ != nullptr) presentation_->Present(primary, picture);
  }
  void ShowAgain() const {
    if (presentation_ != nullptr) presentation_->ShowAgain();
  }
  void KeepPresentedPicture() const {
    if (presentation_ != nullptr) presentation_->KeepPicture();
  }
  void ForgetPresentedSurfaces() const {
    if (presentation_ != nullptr) presentation_->ForgetSurfaces();
  }

  // A serial no other surface of the program has: the screen's desktop (TheDesktop()) numbers
  // every surface, whichever display object (or none) makes it, so that a copy kept of one is
  // never taken for another's. Any thread.
  uint64_t NextSurfaceSerial() { return surfaceSerials_.fetch_add(1, std::memory_order_relaxed); }

 private:
  uint32_t width_ = 640;
  uint32_t height_ = 480;
  PixelFormat format_ = kFormat8;
  ScreenPalette palette_;
  Presentation* presentation_ = nullptr;
  std::atomic<uint64_t> surfaceSerials_{1};
};

// The desktop of the screen the program shows on. There is one screen, as there is one SDL
// video subsystem; the Win32-style calls that come without a handle (a window's GDI context,
// the window palette, a font's colours on a surface of no display object) and the start-up
// reach it here, and each display object is handed the one it runs on. It is the window
// system's (platform/system/window_system.h).
Desktop& TheDesktop();

}  // namespace sorumedo
