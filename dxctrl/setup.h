// Making and releasing the game's display, sound and input devices in their fixed orders: the
// input devices, the sound and its effect buffers, the display object with the presentation
// surfaces, the clipper, the five sprite sheets with their pictures, the 8-bit palette, the
// colour keys and the game font; and freeing the game's memory at the end.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "platform/display/surface.h"
#include "platform/types.h"

namespace sorumedo {

// Which display driver the display object uses. Main thread only, no lock: set before
// SetupDirectX, which reads it.
constexpr uint32_t kVideoDeviceDefault = 2;
constexpr uint32_t kVideoDeviceEmulation = 4;
constexpr uint32_t kVideoDeviceHardware = 8;
constexpr uint32_t kVideoDeviceByGuid = 16;
extern uint32_t VideoDeviceMode;
extern Guid VideoDeviceGuid;

// The input devices, the sound, SetupDisplay and the game font. 1 ready; 0 failed (reported;
// what was made stays for ShutdownDirectX).
uint32_t SetupDirectX(AppSettingsRecord* settings);
// Frees the game memory and releases every device object that exists, once; 1. The session is
// the shell's to end first (app/).
uint32_t ShutdownDirectX();

// The display alone, as the game draws on it, for settings->ScreenMode (window: a primary surface
// of the desktop's format, a back surface beside it and the clipper on settings->mainWindow; full
// screen: 640 x 480 x 8 with a flipping primary surface and its back buffer): the display object,
// the presentation surfaces, the five sprite sheets with their pictures, the 8-bit palette (set
// on the primary surface in full screen, the window palette in an 8-bit window) and the sheets'
// colour keys. No window is needed: programs without one (tools, benchmarks, tests) open the
// same display. 1 ready; 0 failed (reported; what was made stays for ShutdownDisplay).
uint32_t SetupDisplay(AppSettingsRecord* settings);
// SetupDisplay's first part: the display object, the presentation surfaces and the five sprite
// sheets, empty and without keys. 1 made; 0 failed (reported).
uint32_t CreateDisplaySurfaces(AppSettingsRecord* settings);
// The game font (18-pixel Mincho) into settings->gameFont. 1 made; 0 none (not reported).
uint32_t MakeGameFont(AppSettingsRecord* settings);
// Releases the sprite sheets, the display object with all it owns, the window palette of an 8-bit
// window and AppSettings.gameFont, whichever exist; 1.
uint32_t ShutdownDisplay();
// Frees the slots' names, the chat line and the map grid; 1.
uint32_t FreeGameMemory();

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
// 0 made (stored in *out), 1 failed.
uint32_t CreateGameFont(FontHandle* out, int32_t height, int32_t width, uint32_t bold,
                        const char* face);

}  // namespace sorumedo
