#include "app/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/state.h"

namespace sorumedo {

GameSettings Settings;

void LoadSettings() {
  Settings = GameSettings{};
  Settings.ScreenMode = kScreenModeWindow;
  Settings.UseSE = 1;
  Settings.UseLobby = 0;
  std::snprintf(Settings.SessionName, sizeof(Settings.SessionName), "%s", "そるめーど");
  const char* user = std::getenv("USER");
  std::snprintf(Settings.PlayerName, sizeof(Settings.PlayerName), "%s",
                user != nullptr && user[0] != '\0' ? user : "Player");

  if (const char* full = std::getenv("SORUMEDO_FULL_SCREEN"); full != nullptr) {
    if (std::strcmp(full, "1") == 0) {
      Settings.ScreenMode = kScreenModeFull;
    } else if (std::strcmp(full, "0") == 0) {
      Settings.ScreenMode = kScreenModeWindow;
    } else {
      std::fprintf(stderr, "sorumedo: SORUMEDO_FULL_SCREEN must be 0 or 1; window mode is used\n");
    }
  }
}

uint32_t SaveSettings() { return 1; }

std::span<char> SessionNameBuffer() { return std::span<char>(Settings.SessionName); }
std::span<char> PlayerNameBuffer() { return std::span<char>(Settings.PlayerName); }

}  // namespace sorumedo
