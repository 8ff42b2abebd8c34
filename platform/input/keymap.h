// Translation of SDL keyboard scancodes into the two key numberings the game uses:
// DirectInput key codes (the input device's events) and Windows virtual-key codes (the
// window's key messages).
#pragma once

#include <cstdint>

namespace sorumedo {

struct KeyCodes {
  uint32_t dik;  // DirectInput key code (PC set-1 scan code, 0xE0 keys at +128)
  uint32_t vk;   // Windows virtual-key code
};

// False for a scancode the game has no code for.
bool MapScancode(int sdlScancode, KeyCodes* out);

// The SDL scancode of a DirectInput key code (for scripted input); -1 when unknown.
int ScancodeForDik(uint32_t dik);

}  // namespace sorumedo
