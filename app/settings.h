// The game settings of HOLVEN.INI (section "そるめーど"): display mode, sound effects, the lobby
// registration flag and the last session and player names, and the values derived from them
// for the run (AppSettings.ScreenMode and AppSettings.UseSE).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/state.h"
#include "platform/lobby/directplay_lobby.h"

namespace sorumedo {

constexpr int kSettingsNameBytes = 192;

// The values as they are stored.
struct IniSettingsRecord {
  int32_t iniScreenMode;  // "ScreenMode": 0 full screen, anything else window mode
  int32_t UseLobby;       // "UseLobby": 1 registered with the lobby
  int32_t iniUseSE;       // "UseSE": 1 sound effects on, anything else off
  char SessionName[kSettingsNameBytes];  // "SessionName"
  char PlayerName[kSettingsNameBytes];   // "PlayerName"
  // "ReplaysKept": how many battle recordings the replays folder keeps, 0 (none recorded) to
  // kMaxReplaysKept; read only, never written (a player who wants another number edits the file).
  int32_t ReplaysKept;
  // "Provider" and "HostAddress": the connection dialog's road of the last connection made by
  // hand, chosen again at the next start: the provider ("local", "lan" or "internet"; "" none)
  // and the Internet address given ("" this computer), a host name, an IPv4 address or an
  // invite code. Written with the names once a provider is known; a stored value that is none
  // of these is ignored with a line on standard error.
  char Provider[16];
  char HostAddress[kSettingsNameBytes];
  // "GamePort": the session's UDP port (a forward on the router is made for it), read only,
  // never written (kept by hand); 0 the standard one, kSessionGamePort. Every session object
  // of the run is given it (Session::options).
  uint16_t GamePort = 0;
};

// Whether text may stand as "Provider" or as "HostAddress".
bool IsStoredProvider(const char* text);
bool IsStoredHostAddress(const char* text);

constexpr int32_t kMaxReplaysKept = 10000;

// The settings of one run: the stored values and the application-wide record derived from them
// and filled by the start-up. The game's shell owns the one of the program (GameHooks::settings,
// app/game_hooks.h); WinMain hands it, or one of its records, by reference to whoever reads or
// writes it. IniSettings is the main thread's, no lock: LoadSettings fills it and the launcher
// changes it before the receive thread starts; the session's start-up writes the names;
// SaveSettings writes it out. AppSettings' rule is beside its type (base/state.h).
struct GameSettings {
  AppSettingsRecord AppSettings;
  IniSettingsRecord IniSettings{0, 0, 0, {}, {}, 50, {}, {}};
  // The recording the launcher's list chose to play in this run ("" when none).
  std::string replayToPlay;
  // How the game-settings page makes the lobby object it registers the game with: a test's
  // stand-in, or null for the real one.
  LobbyFactory lobbyFactory = nullptr;

  // Both records back to the program's start values.
  void Reset() { *this = GameSettings{}; }
};

// The section of the game settings: the product name.
extern const char kSettingsSection[];

// Reads the six keys into settings.IniSettings (defaults for what is missing: 0, 0, 1, "", "",
// 50 recordings kept; a ReplaysKept outside 0..kMaxReplaysKept gives 50 and a line on standard
// error),
// then sets AppSettings.ScreenMode (1 window when iniScreenMode is not 0, else 2) and
// AppSettings.UseSE (1 when iniUseSE is exactly 1). SORUMEDO_FULL_SCREEN=1 or 0 then chooses full
// screen or a window for the run, whatever is stored. A file that cannot be read or parsed gives
// the defaults and one line in the error log, and is left as it is.
void LoadSettings(GameSettings& settings);
// Writes the five keys of IniSettings, integers as "%d", and Provider and HostAddress when a
// provider is known, keeping the rest of the file. 1, or 0
// (reported to the error log, and why in *why when given) when the file could not be written.
uint32_t SaveSettings(const IniSettingsRecord& IniSettings, std::string* why = nullptr);

// The stored session and player names, as the connection reads and fills them.
std::span<char> SessionNameBuffer(IniSettingsRecord& IniSettings);
std::span<char> PlayerNameBuffer(IniSettingsRecord& IniSettings);

}  // namespace sorumedo
