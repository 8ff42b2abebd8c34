// The display objects: the display object, the presentation surfaces, the five sprite sheets,
// the window clipper, the 8-bit palette, the game palette and the window palette, with the
// display driver they are made on. One DisplayDevices lives in the devices object (devices.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/state.h"
#include "platform/display/surface.h"
#include "platform/system/gdi_palette.h"
#include "platform/types.h"

namespace sorumedo {

constexpr int kPaletteSize = 256;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// Which display driver the display object uses.
constexpr uint32_t kVideoDeviceDefault = 2;
constexpr uint32_t kVideoDeviceEmulation = 4;
constexpr uint32_t kVideoDeviceHardware = 8;
constexpr uint32_t kVideoDeviceByGuid = 16;

// Sees every palette a fade shows, just after it was shown (tests); empty to remove.
using FadeObserver = std::function<void(const PaletteEntry* shown)>;

// --- the display objects: main thread only, no lock ----------------------------------------------
// Made by SetupDirectX (and the game palette by the sprite sheets' loading), drawn on by the
// scenes, presented by the display frame, faded by the battle start display, released by
// ShutdownDirectX; all on the main thread. The receive thread never draws. The driver choice is
// set by the device sheet before SetupDirectX, which reads it. Each pointer is null until its
// object is made and is cleared again by whoever releases it. Reset() puts every member back to
// its start value (objects still alive are the releaser's; their pointers are only forgotten).
class DisplayDevices {
 public:
  DirectDraw* DirectDrawObject = nullptr;
  Surface* PrimarySurface = nullptr;
  Surface* BackSurface = nullptr;
  Clipper* WindowClipper = nullptr;
  Palette* DirectDrawPalette = nullptr;

  // Sprite sheets (sizes in pixels).
  Surface* CharacterSurface = nullptr;  // 256 × 480, picture 110
  Surface* MapChipSurface = nullptr;    // 640 × 32, picture 111
  Surface* EffectSurface = nullptr;     // 288 × 48, picture 113
  Surface* FontAsciiSurface = nullptr;  // 256 × 96, picture 112
  Surface* LetterSurface = nullptr;     // 384 × 176, picture 114

  // Entries 10..245 from picture 110 (flags PC_RESERVED), the rest from the system palette.
  PaletteEntry GamePalette[kPaletteSize] = {};

  // The display driver: the default one, emulation or hardware only, or VideoDeviceGuid's.
  uint32_t VideoDeviceMode = kVideoDeviceDefault;
  Guid VideoDeviceGuid{};

  // The window palette, or null. Made by CreateWindowPalette, freed by ReleaseWindowPalette.
  PaletteHandle WindowPalette = nullptr;
  // 1 while a full-screen fade runs.
  uint32_t fadeBusy = 0;

  // The app's settings record the display was made with (CreateDisplaySurfaces and
  // LoadSpriteSheets keep the one they are given; its owner outlives the display): the
  // presentation reads the screen mode, inactive and clientOrigin from it on every picture, a
  // restore loads the sheets with it again, the text and the life gauge take gameFont and
  // lifeGageColor from it, and the teardown releases its font. Null until then.
  AppSettingsRecord* settings = nullptr;
  // The settings' gameFont, or none before the display has settings.
  FontHandle GameFont() const { return settings != nullptr ? settings->gameFont : nullptr; }

  // What a drawing floor above keeps for this display between pictures (the map's world
  // picture, render/map_renderer.cpp): made and read there, dropped by Reset with the rest.
  std::shared_ptr<void> mapWorld;

  void Reset();

  // --- making and releasing (dxctrl/setup.cpp) ---
  // The display alone, as the game draws on it, for settings->ScreenMode (window: a primary
  // surface of the desktop's format, a back surface beside it and the clipper on
  // settings->mainWindow; full screen: 640 x 480 x 8 with a flipping primary surface and its back
  // buffer): the display object, the presentation surfaces, the five sprite sheets with their
  // pictures, the 8-bit palette (set on the primary surface in full screen, the window palette in
  // an 8-bit window) and the sheets' colour keys. No window is needed: programs without one
  // (tools, benchmarks, tests) open the same display. 1 ready; 0 failed (reported; what was made
  // stays for ShutdownDisplay).
  uint32_t SetupDisplay(AppSettingsRecord* settings);
  // SetupDisplay's first part: the display object, the presentation surfaces and the five sprite
  // sheets, empty and without keys. 1 made; 0 failed (reported).
  uint32_t CreateDisplaySurfaces(AppSettingsRecord* settings);
  // Releases the sprite sheets, the display object with all it owns, the window palette of an
  // 8-bit window and the settings' gameFont, whichever exist; 1.
  uint32_t ShutdownDisplay();
  uint32_t CreateDirectDraw();
  // mode 1 window (cooperative, no display mode change), 2 full screen (exclusive, width ×
  // height × bits, backCount back buffers).
  uint32_t CreatePrimarySurface(WindowHandle window, uint32_t width, uint32_t height, uint32_t bits,
                                uint32_t backCount, uint32_t mode);
  uint32_t GetAttachedBackSurface(Surface** target);
  uint32_t CreateOffscreenSurface(Surface** target, uint32_t width, uint32_t height);
  // Restores the display mode, releases the primary surface and the display object (the back
  // surface, the clipper and the palette go with it); 1.
  uint32_t ReleaseDirectDraw();

  // --- the sheets' pictures (dxctrl/sprite_sheets.cpp) ---
  // Loads pictures 110, 111, 113, 112 and 114 into CharacterSurface, MapChipSurface,
  // EffectSurface, FontAsciiSurface and LetterSurface (110 also fills GamePalette), makes the
  // window palette in window mode and recomputes lifeGageColor. 1 loaded; 0 failed (reported).
  uint32_t LoadSpriteSheets(AppSettingsRecord* settings);

  // --- the window palette and the fades (dxctrl/palette.cpp) ---
  // Makes the window palette from palette's entries 10..245 (flags PC_RESERVED) over the system
  // palette's static entries; the palette it replaces is freed. The game's window is the only
  // one on the screen, so the new palette is realised at once. 1 made, 0 failed.
  uint32_t CreateWindowPalette(const PaletteEntry* palette);
  // Realises the window palette through the window's context (when there is one); 1.
  uint32_t RealizeWindowPalette(WindowHandle window);
  // Gives the screen back its palette and frees the window palette; 1. Nothing when none.
  uint32_t ReleaseWindowPalette();
  // Window mode: show palette scaled from full colour down to black, or from black up to the
  // palette itself, by step (below 1 counts as 1), one change at least 16 ms after the last.
  uint32_t FadeOutWindowPalette(const PaletteEntry* palette, int32_t step);
  uint32_t FadeInWindowPalette(const PaletteEntry* palette, int32_t step);
  // Full screen: the same on the display palette, each change after the vertical blank (or
  // 16 ms where that cannot be waited for). 0 when another full-screen fade runs or the palette
  // cannot be set.
  uint32_t FadeOutPalette(Palette* ddPalette, const PaletteEntry* palette, int32_t step);
  uint32_t FadeInPalette(Palette* ddPalette, const PaletteEntry* palette, int32_t step);
  void SetFadeObserver(FadeObserver observer);

 private:
  void Shown(const PaletteEntry* palette);
  void AnimateAfterPacing(uint32_t* mark, const PaletteEntry* entries);
  void WaitForBlank(uint32_t* mark);
  bool SetDisplayEntries(Palette* ddPalette, const PaletteEntry* entries);
  uint32_t FullScreenFade(Palette* ddPalette, const PaletteEntry* palette, int32_t step, bool out);

  FadeObserver fadeObserver;
};

}  // namespace sorumedo
