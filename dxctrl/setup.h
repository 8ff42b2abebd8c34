// Making and releasing the game's display, sound and input devices in their fixed orders: the
// input devices, the sound and its effect buffers, the display object with the presentation
// surfaces, the clipper, the five sprite sheets with their pictures, the 8-bit palette, the
// colour keys and the game font; and freeing the game's memory at the end.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "dxctrl/devices.h"
#include "platform/display/surface.h"
#include "platform/types.h"

namespace sorumedo {

// SetupDirectX and ShutdownDirectX are the devices object's (Devices, dxctrl/devices.h); the
// display steps, SetupDisplay, CreateDisplaySurfaces and ShutdownDisplay among them, are
// DisplayDevices' (dxctrl/surfaces.h). What needs no device object is here.

// The game font (18-pixel Mincho) into settings->gameFont. 1 made; 0 none (not reported).
uint32_t MakeGameFont(AppSettingsRecord* settings);
// Frees the slots' names, the chat line and the map grid; 1.
uint32_t FreeGameMemory();

// 0 made (stored in *out), 1 failed.
uint32_t CreateGameFont(FontHandle* out, int32_t height, int32_t width, uint32_t bold,
                        const char* face);

}  // namespace sorumedo
