// The one copy step of every renderer, the presentation of the composed back surface and the
// recovery of lost surfaces.
#include "render/display_frame.h"

#include <cstdio>

#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/sprite_sheets.h"
#include "dxctrl/surfaces.h"
#include "render/blit_geometry.h"

namespace sorumedo {
namespace {

// While a full-screen game is in the background nothing is shown and nothing restored.
bool FullScreenInBackground(const DisplayDevices& display) {
  return display.settings != nullptr && display.settings->inactive != 0 &&
         display.settings->ScreenMode != kScreenModeWindow;
}

Rect ToRect(const BlitRect& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

void SheetBlit(DisplayDevices& display, int32_t x, int32_t y, Surface* sheet, const Rect& rect,
               bool keyed, const char* tag) {
  if (display.BackSurface == nullptr) return;
  const uint32_t flags = keyed ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY;
  HResult result = display.BackSurface->BltFast(x, y, sheet, &rect, flags);
  if (result == DDERR_WASSTILLDRAWING) {
    result = display.BackSurface->BltFast(x, y, sheet, &rect, flags | DDBLTFAST_WAIT);
  }
  if (result == DD_OK) return;
  if (result == DDERR_SURFACELOST) {
    RestoreGraphics(display);
    return;
  }
  char message[96];
  std::snprintf(message, sizeof(message), "BltError %s:%u:%u,%u:%u:%u:%u", tag,
                static_cast<unsigned>(x), static_cast<unsigned>(y),
                static_cast<unsigned>(rect.left), static_cast<unsigned>(rect.top),
                static_cast<unsigned>(rect.right), static_cast<unsigned>(rect.bottom));
  ErrorLog(message, result);
}

void PresentFrame(DisplayDevices& display) {
  if (FullScreenInBackground(display)) return;
  // The surfaces come with the settings they were made with.
  if (display.PrimarySurface == nullptr || display.BackSurface == nullptr ||
      display.settings == nullptr)
    return;
  const AppSettingsRecord& settings = *display.settings;
  HResult result;
  if (settings.ScreenMode != kScreenModeWindow) {
    result = display.PrimarySurface->Flip(nullptr, 0);
    if (result == DDERR_WASSTILLDRAWING)
      result = display.PrimarySurface->Flip(nullptr, DDFLIP_WAIT);
  } else {
    BlitRect destination{}, source{};
    PresentRects(settings.clientOrigin.x, settings.clientOrigin.y, &destination, &source);
    // A window moved wholly off the left or top of the desktop shows nothing: there is nothing
    // to copy, and no failure to report on every picture.
    if (destination.right <= destination.left || destination.bottom <= destination.top) return;
    const Rect to = ToRect(destination), from = ToRect(source);
    result = display.PrimarySurface->Blt(&to, display.BackSurface, &from, DDBLT_ASYNC, nullptr);
    if (result == DDERR_WASSTILLDRAWING) {
      result = display.PrimarySurface->Blt(&to, display.BackSurface, &from,
                                           DDBLT_WAIT | DDBLT_ASYNC, nullptr);
    }
  }
  if (result == DD_OK) return;
  if (result == DDERR_SURFACELOST) {
    if (FullScreenInBackground(display)) return;
    if (RestoreGraphics(display) == 0) {
      ErrorLog("Failed RestoreSurface", result);
    } else {
      // Restored, but this picture was not shown.
      ErrorLog("Failed Flip", result);
    }
    return;
  }
  ErrorLog("Failed Flip", result);
}

uint32_t RestoreGraphics(DisplayDevices& display) {
  if (FullScreenInBackground(display)) return 1;
  if (display.DirectDrawObject == nullptr) return 1;  // nothing to restore yet
  const HResult result = display.DirectDrawObject->RestoreAllSurfaces();
  if (result != DD_OK) {
    ErrorLog("Failed Restore Surfaces", result);
    return 0;
  }
  if (display.LoadSpriteSheets(display.settings) == 0) {
    ErrorLog("Failed Reload Graphics", 0);
    return 0;
  }
  return 1;
}

}  // namespace sorumedo
