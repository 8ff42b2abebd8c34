/*
 * Loads the stored settings into a record, derives the values this run uses from them, and writes
 * the record back on request. Loading goes key by key: a missing or refused value falls back to a
 * default, so a bad entry costs only itself, while a section that fails to read costs them all.
 * The derived values are set under the game lock. Saving works from the stored record alone, so
 * overrides for one run do not reach the file.
 */
#include "app/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/error_log.h"
#include "base/state.h"
#include "platform/session/directplay.h"
#include "platform/system/profile.h"
#include "platform/system/utf8.h"

namespace sorumedo {

// Loading and saving share this name; changing it would leave the values already stored behind
// under the old section.
const char kSettingsSection[] = "そるめーど";

void LoadSettings(GameSettings& settings) {
  IniSettingsRecord& IniSettings = settings.IniSettings;
  AppSettingsRecord& AppSettings = settings.AppSettings;
  ProfileValues values;
  std::string error;
  const std::string path = ProfilePath();
  if (ReadProfileSection(path, kSettingsSection, &values, &error) == ProfileStatus::kBroken) {
    ErrorLog(("Failed Read Settings " + error).c_str(), 0);
    // Drops whatever was read before the failure, so that the lookups below all give their
    // defaults instead of a mix.
    values.clear();
  }
  IniSettings.iniScreenMode = ProfileInt(values, "ScreenMode", 0);
  IniSettings.UseLobby = ProfileInt(values, "UseLobby", 0);
  IniSettings.iniUseSE = ProfileInt(values, "UseSE", 1);
  IniSettings.ReplaysKept = ProfileInt(values, "ReplaysKept", 50);
  // The replacement lasts for this run: SaveSettings does not write ReplaysKept, so the number in
  // the file stays.
  if (IniSettings.ReplaysKept < 0 || IniSettings.ReplaysKept > kMaxReplaysKept) {
    std::fprintf(stderr, "sorumedo: ReplaysKept must be 0 to %d; 50 are kept\n", kMaxReplaysKept);
    IniSettings.ReplaysKept = 50;
  }
  {
    MatchLock locked = GameLock();
    AppSettings.ScreenMode = IniSettings.iniScreenMode != 0 ? kScreenModeWindow : kScreenModeFull;
    AppSettings.UseSE = IniSettings.iniUseSE == 1 ? 1 : 0;
    // Changes only AppSettings. With ScreenMode=1 stored and the variable at 1, the run is full
    // screen, yet iniScreenMode stays 1 and is saved as 1.
    if (const char* full = std::getenv("SORUMEDO_FULL_SCREEN"); full != nullptr) {
      if (std::strcmp(full, "1") == 0) {
        AppSettings.ScreenMode = kScreenModeFull;
      } else if (std::strcmp(full, "0") == 0) {
        AppSettings.ScreenMode = kScreenModeWindow;
      } else {
        std::fprintf(stderr, "sorumedo: SORUMEDO_FULL_SCREEN must be 0 or 1; it is ignored\n");
      }
    }
  }
  CopyTextInto(IniSettings.SessionName, ProfileString(values, "SessionName", "").c_str());
  CopyTextInto(IniSettings.PlayerName, ProfileString(values, "PlayerName", "").c_str());
  // The connection's road, chosen again in the dialog: a value that is none is not taken.
  IniSettings.Provider[0] = '\0';
  // Both fields are emptied first, so a refused value leaves "" and not the text of an earlier
  // load.
  IniSettings.HostAddress[0] = '\0';
  const std::string provider = ProfileString(values, "Provider", "");
  // A missing key reads as "", which passes the check, so a new file draws no warning.
  if (IsStoredProvider(provider.c_str())) {
    CopyTextInto(IniSettings.Provider, provider.c_str());
  } else {
    std::fprintf(stderr, "sorumedo: Provider in HOLVEN.INI must be local, lan or internet; it "
                         "is ignored\n");
  }
  const std::string address = ProfileString(values, "HostAddress", "");
  if (IsStoredHostAddress(address.c_str())) {
    CopyTextInto(IniSettings.HostAddress, address.c_str());
  } else {
    std::fprintf(stderr, "sorumedo: HostAddress in HOLVEN.INI is no host name, address or "
                         "invite code; it is ignored\n");
  }
  // The UDP port of the session, kept by hand (the game never writes it): a forward on the
  // router is made for it. Anything but a port number gives the default and one line.
  const int32_t gamePort = ProfileInt(values, "GamePort", kSessionGamePort);
  // Checked before the narrowing to 16 bits, which would turn 65537 into port 1.
  if (gamePort < 1 || gamePort > 65535) {
    std::fprintf(stderr, "sorumedo: GamePort in HOLVEN.INI must be a port number from 1 to "
                         "65535; %u is used\n", static_cast<unsigned>(kSessionGamePort));
    IniSettings.GamePort = kSessionGamePort;
  } else {
    IniSettings.GamePort = static_cast<uint16_t>(gamePort);
  }
}

// The match is exact, so "LAN" is refused. An accepted name must fit Provider's 16 bytes with its
// terminator.
bool IsStoredProvider(const char* text) {
  for (const char* name : {"", "local", "lan", "internet"}) {
    if (std::strcmp(text, name) == 0) return true;
  }
  return false;
}

bool IsStoredHostAddress(const char* text) {
  // What the address box takes: a host name or IPv4 address (letters, digits, dots and
  // hyphens, as DNS allows), or an invite code (letters, digits and hyphens).
  const size_t length = std::strlen(text);
  // Leaves room for the terminator: 191 bytes pass, 192 do not. Empty text passes, as the loop
  // then checks nothing.
  if (length >= static_cast<size_t>(kSettingsNameBytes)) return false;
  for (size_t i = 0; i < length; ++i) {
    // isalnum is undefined for negative values, which a plain char can give for bytes above 127.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

uint32_t SaveSettings(const IniSettingsRecord& IniSettings, std::string* why) {
  std::string error;
  std::vector<std::pair<std::string, std::string>> keys = {
      {"ScreenMode", std::to_string(IniSettings.iniScreenMode)},
      {"UseLobby", std::to_string(IniSettings.UseLobby)},
      {"UseSE", std::to_string(IniSettings.iniUseSE)},
      {"SessionName", IniSettings.SessionName},
      {"PlayerName", IniSettings.PlayerName}};
  // Without a provider neither key is handed over, so a pair already in the file is kept, not
  // blanked.
  if (IniSettings.Provider[0] != '\0') {
    keys.push_back({"Provider", IniSettings.Provider});
    keys.push_back({"HostAddress", IniSettings.HostAddress});
  }
  const bool saved = WriteProfileKeys(ProfilePath(), kSettingsSection, keys, &error);
  if (!saved) {
    ErrorLog(("Failed Save Settings " + error).c_str(), 0);
    if (why != nullptr) *why = error;
    return 0;
  }
  return 1;
}

// The span covers the whole array, terminator and unused bytes included, and writes go straight
// into the record, which must outlive it.
std::span<char> SessionNameBuffer(IniSettingsRecord& IniSettings) {
  return std::span<char>(IniSettings.SessionName);
}
std::span<char> PlayerNameBuffer(IniSettingsRecord& IniSettings) {
  return std::span<char>(IniSettings.PlayerName);
}

}  // namespace sorumedo
