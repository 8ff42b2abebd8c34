// The launcher that a start by the player (not by a lobby) shows first (dialog 300 with menu
// 200), the version dialog (301) and the game-settings sheet "GameOption" (page 303).
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"

namespace sorumedo {

// The launcher's results: 3 start; 0 quit; -1 it could not be shown.
constexpr int32_t kLauncherStart = 3;

// Control and menu ids of the launcher.
constexpr int32_t kLauncherStartId = 999;
constexpr int32_t kLauncherGameSettingsId = 1000;
constexpr int32_t kLauncherDeviceSetupId = 1001;
constexpr int32_t kLauncherQuitId = 1002;
constexpr int32_t kMenuVersionId = 40002;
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

// The procedures (tests drive them through the dialogs).
intptr_t LauncherProcedure(DialogHandle dialog, const DialogMessage& message);
intptr_t VersionProcedure(DialogHandle dialog, const DialogMessage& message);
intptr_t GameSettingsPageProcedure(DialogHandle dialog, const DialogMessage& message);

// Runs the game-settings sheet modally, owned by owner.
void ShowGameSettings(DialogHandle owner);

// Shows the launcher dialog and returns its result.
int32_t ShowLauncher();

// What start-up runs: ShowLauncher, unless a test installed another (nullptr: ShowLauncher).
using Launcher = int32_t (*)();
void SetLauncher(Launcher launcher);
int32_t RunLauncher();

// What start-up prints when the launcher cannot be shown (no display).
extern const char kNoLauncherText[];

// The device setup sheet the launcher's "環境設定" opens, owned by the launcher: it fills the
// device setup's configuration block and copies its joystick flag back into AppSettings.
void RunLauncherDeviceSetup(DialogHandle owner);

}  // namespace sorumedo
