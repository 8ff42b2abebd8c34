// The launcher that a start by the player (not by a lobby) shows first (dialog 300 with menu
// 200), the version dialog (301) and the game-settings sheet "GameOption" (page 303).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/help.h"
#include "app/settings.h"
#include "platform/ui/dialog.h"

namespace sorumedo {

// The launcher's results: 3 start; 4 play the recording chosen in its list
// (GameSettings::replayToPlay); 0 quit; -1 it could not be shown.
constexpr int32_t kLauncherStart = 3;
constexpr int32_t kLauncherReplay = 4;

// Control and menu ids of the launcher.
constexpr int32_t kLauncherStartId = 999;
constexpr int32_t kLauncherGameSettingsId = 1000;
constexpr int32_t kLauncherDeviceSetupId = 1001;
constexpr int32_t kLauncherQuitId = 1002;
constexpr int32_t kMenuVersionId = 40002;
constexpr int32_t kMenuReplaysId = 40003;
constexpr int32_t kMenuHelpContentsId = 40501;
// The game-settings page.
constexpr int32_t kFullScreenId = 1005;
constexpr int32_t kWindowId = 1006;
constexpr int32_t kUseSoundId = 1012;
constexpr int32_t kUseLobbyId = 1013;

constexpr char kLobbyRegistrationFailedText[] = "ロビー情報の登録に失敗しました";

// The templates, as the dialogs show them.
DialogTemplate LauncherTemplate();
DialogTemplate VersionTemplate();
DialogTemplate GameSettingsPageTemplate();

// The procedures (tests drive them through the dialogs). The launcher's and the game-settings
// page's read and write the settings they are handed (the page loads what is stored, and on
// Apply sets both records and saves IniSettings).
intptr_t LauncherProcedure(GameSettings& settings, HelpViewers& help, DialogHandle dialog,
                           const DialogMessage& message);
intptr_t VersionProcedure(DialogHandle dialog, const DialogMessage& message);
intptr_t GameSettingsPageProcedure(GameSettings& settings, DialogHandle dialog,
                                   const DialogMessage& message);

// Runs the game-settings sheet modally, owned by owner, on settings.
void ShowGameSettings(GameSettings& settings, DialogHandle owner);

// Shows the launcher dialog on settings (its menu's help opens with help) and returns its result.
int32_t ShowLauncher(GameSettings& settings, HelpViewers& help);

// A stand-in for the launcher dialog (tests); empty: ShowLauncher. The shell keeps the one
// start-up runs (GameHooks::launcher).
using Launcher = std::function<int32_t()>;
// What start-up runs: standIn when there is one, else ShowLauncher(settings, help).
int32_t RunLauncher(const Launcher& standIn, GameSettings& settings, HelpViewers& help);

// What start-up prints when the launcher cannot be shown: why (DISPLAY not set, or the display
// it names cannot be opened) and how to start a match through the lobby instead, naming the
// lobby tool and the game where they are: installed (sorumedo-lobby beside the program) or in
// the build tree (tools/lobby/lobby, and the source tree's scripts/play.sh).
std::string NoLauncherText(const std::string& programFolder, const char* display,
                           const char* waylandDisplay);
// The same for this program: its own folder and the environment.
std::string NoLauncherText();

// The device setup sheet the launcher's "環境設定" opens, owned by the launcher: it fills the
// device setup's configuration block from AppSettings and copies its joystick flag back.
void RunLauncherDeviceSetup(AppSettingsRecord& AppSettings, DialogHandle owner);

}  // namespace sorumedo
