// The game settings of HOLVEN.INI (section "そるめーど"): display mode, sound effects, the lobby
// registration flag and the last session and player names, and the values derived from them
// for the run (AppSettings.ScreenMode and AppSettings.UseSE).
#pragma once

#include <cstdint>
#include <span>

namespace sorumedo {

constexpr int kSettingsNameBytes = 192;

// The values as they are stored.
struct IniSettingsRecord {
  int32_t iniScreenMode;  // "ScreenMode": 0 full screen, anything else window mode
  int32_t UseLobby;       // "UseLobby": 1 registered with the lobby
  int32_t iniUseSE;       // "UseSE": 1 sound effects on, anything else off
  char SessionName[kSettingsNameBytes];  // "SessionName"
  char PlayerName[kSettingsNameBytes];   // "PlayerName"
};

// Main thread only, no lock: LoadSettings fills it and the launcher changes it before the
// receive thread starts; the session's start-up writes the names; SaveSettings writes it out.
extern IniSettingsRecord IniSettings;

// The section of the game settings: the product name.
extern const char kSettingsSection[];

// Reads the five keys (defaults for what is missing: 0, 0, 1, "", ""), then sets
// AppSettings.ScreenMode (1 window when iniScreenMode is not 0, else 2) and AppSettings.UseSE
// (1 when iniUseSE is exactly 1). SORUMEDO_FULL_SCREEN=1 or 0 then chooses full screen or a
// window for the run, whatever is stored. A file that cannot be read or parsed gives the
// defaults and one line in the error log, and is left as it is.
void LoadSettings();
// Writes the five keys, integers as "%d", keeping the rest of the file. 1, or 0 (reported to the
// error log) when the file could not be written.
uint32_t SaveSettings();

std::span<char> SessionNameBuffer();
std::span<char> PlayerNameBuffer();

}  // namespace sorumedo
