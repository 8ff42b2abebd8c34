// The window palette, the palette fades and the main window's placement.
#include "dxctrl/palette.h"

#include <cstring>
#include <utility>

#include "dxctrl/surfaces.h"
#include "platform/display/desktop.h"
#include "platform/display/system_palette.h"
#include "platform/system/clock.h"

namespace sorumedo {

namespace {

// The shortest time between two palette changes when the clock paces a fade, about 60 changes a
// second.
constexpr uint32_t kFadePacingMs = 16;
// The level at which ScalePalette returns the colours unchanged, matching its division by 256.
constexpr int32_t kFullLevel = 256;

// Busy wait on the millisecond clock: the fades hold the main thread and never sleep.
void WaitSince(uint32_t mark) {
  // Unsigned subtraction stays right when the millisecond clock wraps: from mark 0xFFFFFFF8 to
  // time 8 gives 16, and the wait ends.
  while (timeGetTime() - mark < kFadePacingMs) {
  }
}

// Leaves flags alone, so entries marked PC_RESERVED stay marked.
void Blacken(PaletteEntry* copy) {
  for (int i = 0; i < kPaletteSize; ++i) copy[i].red = copy[i].green = copy[i].blue = 0;
}

}  // namespace

// Level runs from 0 (black) to 256 (unchanged), rounding down: red 200 at level 128 gives 200 *
// 128 / 256 = 100. The product is computed as int, so it does not overflow a byte before the
// division.
void ScalePalette(const PaletteEntry* palette, int32_t level, PaletteEntry* out) {
  for (int i = 0; i < kPaletteSize; ++i) {
    out[i].red = static_cast<uint8_t>(palette[i].red * level / 256);
    out[i].green = static_cast<uint8_t>(palette[i].green * level / 256);
    out[i].blue = static_cast<uint8_t>(palette[i].blue * level / 256);
    out[i].flags = palette[i].flags;
  }
}

void DisplayDevices::Shown(const PaletteEntry* palette) {
  if (fadeObserver) fadeObserver(palette);
}

// Window mode: one change at least 16 ms after the previous one.
void DisplayDevices::AnimateAfterPacing(uint32_t* mark, const PaletteEntry* entries) {
  // The mark is renewed after the wait, so time the caller spends scaling colours counts towards
  // the 16 ms.
  WaitSince(*mark);
  *mark = timeGetTime();
  AnimatePalette(WindowPalette, 0, kPaletteSize, entries);
  Shown(entries);
}

// Full screen: the vertical blank, or 16 ms where the display cannot wait for it.
void DisplayDevices::WaitForBlank(uint32_t* mark) {
  // Without a DirectDraw object the clock paces the fade, just as on a display that reports no
  // support. Any other result returns at once and leaves mark as it was.
  const HResult result = DirectDrawObject != nullptr
                             ? DirectDrawObject->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr)
                             : DDERR_UNSUPPORTED;
  if (result == DDERR_UNSUPPORTED) {
    WaitSince(*mark);
    *mark = timeGetTime();
  }
}

// The observer hears only of entries the palette accepted; false makes FullScreenFade give up.
bool DisplayDevices::SetDisplayEntries(Palette* ddPalette, const PaletteEntry* entries) {
  if (ddPalette == nullptr || ddPalette->SetEntries(0, 0, kPaletteSize, entries) != DD_OK)
    return false;
  if (DirectDrawObject != nullptr) DirectDrawObject->desktop().ShowAgain();
  Shown(entries);
  return true;
}

// Steps the level, then sets the exact end colours apart from the loop, since step need not divide
// 256. Step 100 fades out through 256, 156 and 56, then black; it fades in through 0, 100 and 200,
// then the palette itself.
uint32_t DisplayDevices::FullScreenFade(Palette* ddPalette, const PaletteEntry* palette,
                                        int32_t step, bool out) {
  // A fade begun while another is running is refused. Each return after the flag is set must clear
  // it, or later fades would be refused too.
  if (fadeBusy == 1) return 0;
  fadeBusy = 1;
  // A step of 0 or less would never bring level to its end.
  if (step < 1) step = 1;
  uint32_t mark = timeGetTime();
  PaletteEntry copy[kPaletteSize];
  for (int32_t level = out ? kFullLevel : 0; out ? level > 0 : level < kFullLevel;
       level += out ? -step : step) {
    ScalePalette(palette, level, copy);
    WaitForBlank(&mark);
    if (!SetDisplayEntries(ddPalette, copy)) {
      fadeBusy = 0;
      return 0;
    }
  }
  const PaletteEntry* last = palette;
  if (out) {
    ScalePalette(palette, 0, copy);
    Blacken(copy);
    last = copy;
  }
  WaitForBlank(&mark);
  const bool ok = SetDisplayEntries(ddPalette, last);
  fadeBusy = 0;
  return ok ? 1 : 0;
}

void DisplayDevices::SetFadeObserver(FadeObserver observer) { fadeObserver = std::move(observer); }

uint32_t ResetSystemPalette() {
  LogPalette black{kLogPaletteVersion, 256, {}};
  // PC_NOCOLLAPSE keeps the 256 equal blacks from being mapped onto one system entry, so that they
  // claim separate ones.
  for (PaletteEntry& e : black.entries) e = PaletteEntry{0, 0, 0, PC_NOCOLLAPSE};
  PaletteDCHandle dc = GetDC(nullptr);
  PaletteHandle temporary = CreatePalette(&black);
  if (temporary == nullptr) {
    ReleaseDC(nullptr, dc);
    return 0;
  }
  PaletteHandle previous = SelectPalette(dc, temporary, false);
  RealizePalette(dc);
  // The temporary palette must be out of the device context before it is deleted.
  SelectPalette(dc, previous, false);
  DeleteObject(temporary);
  ReleaseDC(nullptr, dc);
  return 1;
}

uint32_t DisplayDevices::CreateWindowPalette(const PaletteEntry* palette) {
  if (palette == nullptr) return 0;
  LogPalette description{kLogPaletteVersion, 256, {}};
  PaletteDCHandle dc = GetDC(nullptr);
  // Starts from the system's current colours, so entries outside kStaticColorsLow to
  // kStaticColorsHigh keep them.
  GetSystemPaletteEntries(dc, 0, 256, description.entries);
  ReleaseDC(nullptr, dc);
  for (uint32_t i = kStaticColorsLow; i < kStaticColorsHigh; ++i) {
    // AnimatePalette changes only entries created with PC_RESERVED, so the window fades depend on
    // this flag.
    description.entries[i] =
        PaletteEntry{palette[i].red, palette[i].green, palette[i].blue, PC_RESERVED};
  }
  PaletteHandle made = CreatePalette(&description);
  if (made == nullptr) return 0;
  // The former palette is deleted only after the new one exists; if creation fails, it stays in
  // use.
  if (WindowPalette != nullptr) DeleteObject(WindowPalette);
  WindowPalette = made;
  RealizeWindowPalette(settings != nullptr ? settings->mainWindow : nullptr);
  return 1;
}

uint32_t DisplayDevices::RealizeWindowPalette(WindowHandle window) {
  if (WindowPalette == nullptr) return 1;
  PaletteDCHandle dc = GetDC(window);
  if (dc == nullptr) return 1;
  SelectPalette(dc, WindowPalette, false);
  RealizePalette(dc);
  ReleaseDC(window, dc);
  return 1;
}

uint32_t DisplayDevices::ReleaseWindowPalette() {
  if (WindowPalette == nullptr) return 1;
  PaletteDCHandle dc = GetDC(nullptr);
  // Selecting the palette in and out again yields the one it displaced, which is then realized so
  // that WindowPalette is no longer selected here when deleted.
  PaletteHandle displaced = SelectPalette(dc, WindowPalette, false);
  SelectPalette(dc, displaced, false);
  RealizePalette(dc);
  ReleaseDC(nullptr, dc);
  DeleteObject(WindowPalette);
  WindowPalette = nullptr;
  return 1;
}

// The first change also waits 16 ms from the start. Step 64 shows levels 256, 192, 128 and 64,
// then black; step 1 makes 257 changes and holds the thread for about four seconds.
uint32_t DisplayDevices::FadeOutWindowPalette(const PaletteEntry* palette, int32_t step) {
  if (step < 1) step = 1;
  uint32_t mark = timeGetTime();
  PaletteEntry copy[kPaletteSize];
  for (int32_t level = kFullLevel; level > 0; level -= step) {
    ScalePalette(palette, level, copy);
    for (PaletteEntry& e : copy) e.flags = PC_RESERVED;
    AnimateAfterPacing(&mark, copy);
  }
  // The loop ran at least once, as level starts at 256, so copy already has its PC_RESERVED flags.
  Blacken(copy);
  AnimateAfterPacing(&mark, copy);
  return 1;
}

uint32_t DisplayDevices::FadeInWindowPalette(const PaletteEntry* palette, int32_t step) {
  if (step < 1) step = 1;
  uint32_t mark = timeGetTime();
  PaletteEntry copy[kPaletteSize];
  for (int32_t level = 0; level < kFullLevel; level += step) {
    ScalePalette(palette, level, copy);
    for (PaletteEntry& e : copy) e.flags = PC_RESERVED;
    AnimateAfterPacing(&mark, copy);
  }
  // The loop stops below 256, so the full colours are set here from the palette itself.
  AnimateAfterPacing(&mark, palette);
  return 1;
}

uint32_t DisplayDevices::FadeOutPalette(Palette* ddPalette, const PaletteEntry* palette,
                                        int32_t step) {
  return FullScreenFade(ddPalette, palette, step, true);
}

uint32_t DisplayDevices::FadeInPalette(Palette* ddPalette, const PaletteEntry* palette,
                                       int32_t step) {
  return FullScreenFade(ddPalette, palette, step, false);
}

// --- window placement ------------------------------------------------------------------------

uint32_t WindowFrame::Attach(WindowHandle handle) {
  window = handle;
  style = GetWindowLong(handle, GWL_STYLE);
  if (style == 0) return 0;
  exStyle = GetWindowLong(handle, GWL_EXSTYLE);
  if (exStyle == 0) return 0;
  return GetWindowRect(handle, &rect) ? 1 : 0;
}

uint32_t WindowFrame::SetMode(int32_t width, int32_t height, uint32_t fullScreen) {
  if (window == nullptr) return 0;
  if (fullScreen != 0) {
    // WS_CHILD and WS_POPUP exclude each other, so a child window cannot go full screen.
    if (style & WS_CHILD) return 0;
    // SetWindowLong returns the previous style, and 0 on failure.
    if (SetWindowLong(window, GWL_STYLE, WS_POPUP) == 0) return 0;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, width, height, SWP_SHOWWINDOW);
    return 1;
  }
  WindowRect placed{rect.left, rect.top, GetSystemMetrics(SM_CXDLGFRAME) + width,
                    GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYDLGFRAME) + height};
  AdjustWindowRectEx(&placed, style, false, exStyle);
  // Adding the frame moves left and top outwards, so a window stored at 0, 0 would otherwise start
  // off the screen.
  if (placed.left < 0) placed.left = 0;
  if (placed.top < 0) placed.top = 0;
  if (SetWindowLong(window, GWL_STYLE, style) == 0) return 0;
  // Right and bottom of the grown rectangle are the window's width and height.
  SetWindowPos(window, HWND_NOTOPMOST, placed.left, placed.top, placed.right, placed.bottom,
               SWP_SHOWWINDOW);
  return 1;
}

}  // namespace sorumedo
