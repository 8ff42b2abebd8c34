// The game's settings as start-up reads them: screen mode, sound, the lobby flag and the two
// name buffers that the connection gets as its first names. For now they hold built-in
// defaults (window mode, sound on) with an environment override for full screen; the settings
// file fills them later.
#pragma once

#include <cstdint>
#include <span>

namespace sorumedo {

constexpr int kSettingsNameBytes = 256;

struct GameSettings {
  uint32_t ScreenMode;  // 1 window, 2 full screen
  uint32_t UseSE;       // 1 sound effects on
  uint32_t UseLobby;    // 1 register with the lobby
  char SessionName[kSettingsNameBytes];
  char PlayerName[kSettingsNameBytes];
};

extern GameSettings Settings;

// Fills Settings with the defaults, then applies SORUMEDO_FULL_SCREEN (1 full screen, 0 window).
// A value other than 0 or 1 is reported on standard error and ignored.
void LoadSettings();
// Keeps the settings for the next run; nothing is stored yet. 1.
uint32_t SaveSettings();

std::span<char> SessionNameBuffer();
std::span<char> PlayerNameBuffer();

}  // namespace sorumedo
