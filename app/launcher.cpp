#include "app/launcher.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/help.h"
#include "app/replay_list.h"
#include "app/settings.h"
#include "app/window_procedure.h"
#include "assets/resources.h"
#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/device_setup.h"
#include "net/lobby_registration.h"
#include "platform/session/directplay.h"
#include "platform/ui/message_box.h"

namespace sorumedo {

DialogTemplate LauncherTemplate() {
  DialogTemplate t{.title = "そるめーど",
                   .cx = 141,
                   .cy = 118,
                   .fontFace = "ＭＳ 明朝",
                   .fontPoints = 10,
                   .style = kDialogCenter | kDialogClientEdge};
  t.controls = {
      {-1, ControlKind::kStatic, 0, {50, 15, 40, 8}, "そるめーど"},
      {kLauncherStartId, ControlKind::kPushButton, kStyleTabStop | kStyleGroup, {10, 50, 50, 20},
       "開始"},
      {kLauncherGameSettingsId, ControlKind::kPushButton, kStyleTabStop, {80, 50, 50, 20},
       "ゲーム設定"},
      {kLauncherDeviceSetupId, ControlKind::kPushButton, kStyleTabStop, {10, 85, 50, 20},
       "環境設定"},
      {kLauncherQuitId, ControlKind::kPushButton, kStyleTabStop, {80, 85, 50, 20}, "終了"},
  };
  t.menu = {
      {0,
       "システム(&S)",
       false,
       {{kLauncherGameSettingsId, "ゲーム設定"},
        {kLauncherDeviceSetupId, "環境設定"},
        {kMenuVersionId, "バージョン情報"},
        {kMenuReplaysId, "リプレイ"},
        {0, "", true},
        {kLauncherQuitId, "終了"}}},
      {0, "ヘルプ(&H)", false, {{kMenuHelpContentsId, "目次"}}},
  };
  return t;
}

DialogTemplate VersionTemplate() {
  DialogTemplate t{.title = "Version Information",
                   .cx = 187,
                   .cy = 181,
                   .fontFace = "ＭＳ Ｐゴシック",
                   .fontPoints = 10};
  // The role labels end at x 90, the names start at x 95.
  auto role = [](int32_t x, int32_t y, const char* text) {
    // The width is worked out from x to keep the right edge fixed: role(46, 50, ...) is 44 wide
    // and role(30, 85, ...) is 60 wide, and both end at 90.
    return ControlTemplate{-1, ControlKind::kStatic, kStyleRight, {x, y, 90 - x, 8}, text};
  };
  auto name = [](int32_t y, const char* text) {
    return ControlTemplate{-1, ControlKind::kStatic, 0, {95, y, 85, 8}, text};
  };
  t.controls = {
      {IDOK, ControlKind::kPushButton, kStyleTabStop | kStyleDefault, {120, 155, 39, 15}, "OK"},
      {-1, ControlKind::kIcon, 0, {10, 10, 20, 20}, ""},
      {-1, ControlKind::kStatic, 0, {35, 10, 145, 8}, "そる めーど  Version 1.07"},
      {-1, ControlKind::kStatic, 0, {35, 25, 145, 8}, "Linux 版 (SDL2 / ENet / GTK3)"},
      {-1, ControlKind::kRule, 0, {10, 40, 165, 1}, ""},
      role(46, 50, "Produce"),
      role(35, 60, "Sound Create"),
      role(50, 70, "Program"),
      name(70, "Sorumedo Linux team"),
      role(30, 85, "Documentation"),
      role(46, 95, "Adviser"),
      name(95, "Sorumedo Linux team"),
      role(50, 110, "Graphic"),
      name(110, "artgen (generated)"),
      role(35, 120, "Sub Graphic"),
      name(120, "artgen (generated)"),
      role(35, 135, "Map Design"),
      name(135, "Sorumedo Linux team"),
  };
  return t;
}

DialogTemplate GameSettingsPageTemplate() {
  DialogTemplate t{
      .title = "ゲーム設定", .cx = 199, .cy = 151, .fontFace = "ＭＳ 明朝", .fontPoints = 10};
  // kStyleGroup stands on the first radio button and next on the sound check box, which makes the
  // two display modes one group. Setting it on the second radio button as well would split the
  // pair.
  t.controls = {
      {-1, ControlKind::kGroupBox, 0, {5, 5, 185, 45}, "Display Mode"},
      {kFullScreenId, ControlKind::kRadioButton, kStyleGroup | kStyleTabStop, {15, 20, 95, 8},
       "640 x 480 Full Screen"},
      {kWindowId, ControlKind::kRadioButton, 0, {15, 35, 95, 8}, "640 x 480 Window"},
      {kUseSoundId, ControlKind::kCheckBox, kStyleGroup | kStyleTabStop, {10, 60, 85, 8},
       "効果音を使用する"},
      {kUseLobbyId, ControlKind::kCheckBox, kStyleTabStop, {10, 75, 85, 12},
       "ロビー情報を登録する"},
  };
  return t;
}

// Each command is answered with 1, including those that close nothing; events other than init and
// commands get 0.
intptr_t VersionProcedure(DialogHandle dialog, const DialogMessage& message) {
  if (message.event == DialogEvent::kInit) return 1;
  if (message.event != DialogEvent::kCommand) return 0;
  // OK; and Esc or the window's close button, which the desktop gives every window.
  if (message.id == IDOK || message.id == IDCANCEL) EndDialog(dialog, 0);
  return 1;
}

intptr_t GameSettingsPageProcedure(GameSettings& settings, DialogHandle dialog,
                                   const DialogMessage& message) {
  IniSettingsRecord& IniSettings = settings.IniSettings;
  AppSettingsRecord& AppSettings = settings.AppSettings;
  switch (message.event) {
    case DialogEvent::kInit:
      LoadSettings(settings);  // what is stored, not what was changed and not saved
      SetDialogItemCheck(dialog, IniSettings.iniScreenMode != 0 ? kWindowId : kFullScreenId, 1);
      if (IniSettings.iniUseSE == 1) SetDialogItemCheck(dialog, kUseSoundId, 1);
      if (IniSettings.UseLobby == 1) SetDialogItemCheck(dialog, kUseLobbyId, 1);
      return 1;
    case DialogEvent::kNotify:
      if (message.notify == SheetNotify::kApply) {
        {
          MatchLock locked = GameLock();
          if (GetDialogItemCheck(dialog, kFullScreenId) == 1) {
            AppSettings.ScreenMode = kScreenModeFull;
            IniSettings.iniScreenMode = 0;
          }
          if (GetDialogItemCheck(dialog, kWindowId) == 1) {
            AppSettings.ScreenMode = kScreenModeWindow;
            IniSettings.iniScreenMode = 1;
          }
          const bool sound = GetDialogItemCheck(dialog, kUseSoundId) == 1;
          AppSettings.UseSE = sound ? 1 : 0;
          IniSettings.iniUseSE = sound ? 1 : 0;
        }
        if (GetDialogItemCheck(dialog, kUseLobbyId) != 1) {
          UnregisterLobby(applicationGuid, settings.lobbyFactory);
          IniSettings.UseLobby = 0;
        } else {
          // What is stored is what happened: a registration that failed left the game
          // unregistered, and the page shows the box unticked next time.
          const bool registered =
              RegisterLobby("Sorumedo", "そるめーど", applicationGuid, settings.lobbyFactory) == 0;
          if (!registered) ShowMessageBox(dialog, kLobbyRegistrationFailedText, nullptr, 0);
          IniSettings.UseLobby = registered ? 1 : 0;
        }
        // A save that failed is said to the player, not only to the error log.
        if (std::string why; SaveSettings(IniSettings, &why) == 0) ShowSettingsNotSaved(dialog, why);
      }
      return 0;  // OK and Cancel are allowed; Cancel saves nothing
    case DialogEvent::kDestroy:
      return 1;
    default:
      return 0;
  }
}

void ShowGameSettings(GameSettings& settings, DialogHandle owner) {
  PropertyPage page;
  page.dialog = GameSettingsPageTemplate();
  page.procedure = [&settings](DialogHandle dialog, const DialogMessage& message) {
    return GameSettingsPageProcedure(settings, dialog, message);
  };
  RunPropertySheet("GameOption", {page}, owner);
}

namespace {

// While a viewer started from the menu runs, the launcher looks every so often whether it
// failed (xdg-open finding no browser ends with a failure and shows nothing).
constexpr int32_t kHelpViewerTimerId = 40501;
constexpr uint32_t kHelpViewerCheckMs = 100;

// The box F1 shows when no viewer can show the help.
void SayWhereTheHelpIs(DialogHandle dialog) {
  ShowMessageBox(dialog, HelpWhereText().c_str(), kHelpCaption, 0);
}

void WatchHelpViewer(HelpViewers& help, DialogHandle dialog) {
  // Running first: a failure is kept before its viewer stops counting.
  const bool running = help.Running() > 0;
  const int status = help.TakeFailure();
  if (!running) KillDialogTimer(dialog, kHelpViewerTimerId);
  if (status < 0) return;
  ErrorLog("Failed Open Help", static_cast<uint32_t>(status));
  SayWhereTheHelpIs(dialog);
}

}  // namespace

intptr_t LauncherProcedure(GameSettings& settings, HelpViewers& help, DialogHandle dialog,
                           const DialogMessage& message) {
  if (message.event == DialogEvent::kInit) return 1;
  if (message.event == DialogEvent::kTimer && message.id == kHelpViewerTimerId) {
    WatchHelpViewer(help, dialog);
    return 1;
  }
  if (message.event != DialogEvent::kCommand) return 0;
  switch (message.id) {
    case kLauncherStartId:
      EndDialog(dialog, kLauncherStart);
      break;
    case kLauncherQuitId:
    case IDCANCEL:  // the window's close button, which the desktop gives every window
      EndDialog(dialog, 0);
      break;
    case kLauncherGameSettingsId:
      ShowGameSettings(settings, dialog);
      break;
    case kLauncherDeviceSetupId:
      RunLauncherDeviceSetup(settings.AppSettings, dialog);
      break;
    case kMenuVersionId:
      RunDialog(VersionTemplate(), dialog, &VersionProcedure, 0);
      break;
    case kMenuReplaysId:
      // The kept battles; one chosen is played in the game window once the launcher is gone.
      settings.replayToPlay = ChooseReplay(dialog, ReplayDirectory());
      if (!settings.replayToPlay.empty()) EndDialog(dialog, kLauncherReplay);
      break;
    case kMenuHelpContentsId:
      // The help F1 opens; when no viewer starts, or the one started fails, where the page is,
      // in the box F1 shows.
      if (help.Open()) {
        SetDialogTimer(dialog, kHelpViewerTimerId, kHelpViewerCheckMs);
      } else {
        SayWhereTheHelpIs(dialog);
      }
      break;
    default:
      break;
  }
  return 1;
}

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// A path as a shell takes it: quoted when it holds anything but letters, digits and . _ / - +.
std::string ShellWord(const std::string& path) {
  bool plain = !path.empty();
  for (const char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '/' || c == '-' || c == '+';
    plain = plain && safe;
  }
  if (plain) return path;
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The source tree a build tree was configured from (its CMakeCache.txt says), or "".
std::string SourceTreeOf(const std::string& buildFolder) {
  std::ifstream cache(buildFolder + "/CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

}  // namespace

std::string NoLauncherText(const std::string& programFolder, const char* display,
                           const char* waylandDisplay) {
  const bool x = display != nullptr && display[0] != '\0';
  const bool wayland = waylandDisplay != nullptr && waylandDisplay[0] != '\0';
  std::string text = "sorumedo: the launcher needs a desktop, ";
  if (x && wayland) {
    text += std::string("and neither the display named in DISPLAY (\"") + display +
            "\") nor the one named in WAYLAND_DISPLAY (\"" + waylandDisplay +
            "\") can be opened.";
  } else if (x) {
    text += std::string("and the display named in DISPLAY (\"") + display +
            "\") cannot be opened.";
  } else if (wayland) {
    text += std::string("and the display named in WAYLAND_DISPLAY (\"") + waylandDisplay +
            "\") cannot be opened.";
  } else {
    text += "and DISPLAY is not set.";
  }
  text += "\nA match can also be started through the lobby";
  // Where the lobby tool is: installed beside the program as sorumedo-lobby (cmake --install),
  // or in the build tree the program was built in.
  const std::string installed = programFolder + "/sorumedo-lobby";
  const std::string built = programFolder + "/tools/lobby/lobby";
  const std::string program = ShellWord(programFolder + "/sorumedo");
  std::string lobby;
  std::string playScript;
  std::string more;
  if (!programFolder.empty() && Exists(installed)) {
    lobby = ShellWord(installed);
    const std::string page = programFolder + "/../share/sorumedo/help/index.html";
    more = Exists(page) ? "The help (" + ShellWord(page) + ") says how to play on two machines."
                        : "";
  } else if (!programFolder.empty() && Exists(built)) {
    lobby = ShellWord(built);
    const std::string source = SourceTreeOf(programFolder);
    if (!source.empty() && Exists(source + "/scripts/play.sh")) {
      playScript = ShellWord(source + "/scripts/play.sh");
      more = "See " + ShellWord(source + "/README.md") + " (\"Play\") for players on two machines.";
    }
  }
  if (lobby.empty()) {
    // Neither beside the program: the names it has in either place.
    text += " tool (sorumedo-lobby where the game is installed, tools/lobby/lobby in a build "
            "tree), for example\n  sorumedo-lobby --program " + program + " -n 2\n";
    text += "for two players in two windows on this computer.\n";
    return text;
  }
  text += ", for example\n  " + lobby + " --program " + program + " -n 2\n";
  text += "for two players in two windows on this computer";
  if (!playScript.empty()) text += ", or\n  " + playScript + "\nwhich builds the game first";
  text += ".\n";
  if (!more.empty()) text += more + "\n";
  return text;
}

std::string NoLauncherText() {
  return NoLauncherText(ProgramFolder(), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

int32_t RunLauncher(const Launcher& standIn, GameSettings& settings, HelpViewers& help) {
  return standIn ? standIn() : ShowLauncher(settings, help);
}

int32_t ShowLauncher(GameSettings& settings, HelpViewers& help) {
  // The picture of the dialogs' icon controls, resource 100 (copied by the dialogs each time).
  if (ResourceView icon{}; FindResource(ResourceType::kIcon, 100, &icon)) {
    SetDialogIcon(icon.data, icon.size);
  }
  return static_cast<int32_t>(RunDialog(
      LauncherTemplate(), nullptr,
      [&settings, &help](DialogHandle dialog, const DialogMessage& message) {
        return LauncherProcedure(settings, help, dialog, message);
      },
      0));
}

}  // namespace sorumedo
