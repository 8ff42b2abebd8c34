// The real GTK dialogs in an X server of their own (Xvfb on a free display), driven with real
// X input events from xdotool: the launcher, the game-settings sheet, the version box through
// the menu, and a key list taking keys from the keyboard. What the clicks and keys stored is
// read back from HOLVEN.INI.
//   SORUMEDO_SCREENSHOTS=<folder>  also saves launcher.png, game-settings.png and version.png
//                                  there (with window frames when openbox is installed).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher.h"
#include "app/settings.h"
#include "app/window_procedure.h"
#include "dxctrl/device_setup.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/setup.h"
#include "platform/input/direct_input.h"
#include "platform/lobby/directplay_lobby.h"
#include "platform/system/profile.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "support/test_env.h"
#include "support/xvfb.h"

extern char** environ;

namespace sorumedo::testing {
namespace {

namespace fs = std::filesystem;

pid_t Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Runs a program to its end; true when it exited with 0.
bool Run(const std::vector<std::string>& args) {
  const pid_t pid = Start(args);
  if (pid < 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ClickAt(const ScreenRect& r) {
  Run({"xdotool", "mousemove", "--sync", std::to_string(r.x + r.width / 2),
       std::to_string(r.y + r.height / 2), "click", "1"});
}

void Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"xdotool", "key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  Run(args);
}

void Screenshot(DialogHandle dialog, const std::string& name) {
  const char* folder = std::getenv("SORUMEDO_SCREENSHOTS");
  ScreenRect r{};
  if (folder == nullptr || !DialogScreenRect(dialog, &r)) return;
  const std::string crop = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                           std::to_string(r.x) + "+" + std::to_string(r.y);
  Run({"import", "-window", "root", "-crop", crop, "+repage",
       (fs::path(folder) / (name + ".png")).string()});
}

// The user: steps taken one at a time on the dialog on top, each once its dialog is there, has
// been drawn (a step comes 300 ms after the one before at the soonest) and its condition holds.
// A step that does not come within 20 s fails the test and cancels every dialog, so the test
// never hangs.
struct User {
  struct Step {
    std::string title;
    std::function<bool(DialogHandle)> ready;  // empty: ready when the dialog is on top
    std::function<void(DialogHandle)> act;
  };
  std::vector<Step> steps;
  size_t next = 0;
  bool failed = false;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  User() {
    SetDialogAutomation([this](DialogHandle top) {
      if (failed || next >= steps.size()) {
        if (!failed && next >= steps.size()) return;
        PressDialogCancel(top);
        return;
      }
      Step& step = steps[next];
      ScreenRect shown{};
      const bool drawn =
          std::chrono::steady_clock::now() - since > std::chrono::milliseconds(300);
      const bool ready = drawn && DialogTitle(top) == step.title &&
                         DialogScreenRect(top, &shown) && (!step.ready || step.ready(top));
      if (!ready) {
        if (std::chrono::steady_clock::now() - since > std::chrono::seconds(20)) {
          ADD_FAILURE() << "step " << next << " (" << step.title << ") never became ready; "
                        << "the top dialog is " << DialogTitle(top);
          failed = true;
        }
        return;
      }
      ++next;
      since = std::chrono::steady_clock::now();
      step.act(top);
    });
  }
  ~User() { SetDialogAutomation(nullptr); }
};

// Clicks the dialog's empty corner at the bottom left, which gives it the keyboard.
void ClickBlank(DialogHandle dialog) {
  ScreenRect r{};
  ASSERT_TRUE(DialogScreenRect(dialog, &r));
  ClickAt(ScreenRect{r.x + 4, r.y + r.height - 8, 1, 1});
}

// Clicks a control where the dialog shows it.
void Click(DialogHandle dialog, int32_t id) {
  ScreenRect r{};
  ASSERT_TRUE(DialogItemScreenRect(dialog, id, &r)) << id;
  ClickAt(r);
}

class DesktopDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!OnPath("xdotool")) {
      problem_ = "xdotool is not installed (scripts/install-deps.sh installs it)";
      return;
    }
    std::string display;
    if (!StartXvfb(1024, 768, &display, &server_, &problem_)) return;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    if (std::getenv("SORUMEDO_SCREENSHOTS") != nullptr && OnPath("openbox")) {
      windowManager_ = Start({"openbox", "--sm-disable"});
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    UseHeadlessDialogs(false);
    if (!HaveDialogDisplay()) problem_ = "GTK cannot open the display";
  }

  static void TearDownTestSuite() {
    UseHeadlessDialogs(true);
    for (pid_t pid : {windowManager_, server_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  void SetUp() override {
    ASSERT_TRUE(problem_.empty()) << problem_;
    unsetenv("SORUMEDO_FULL_SCREEN");
    fs::remove(ProfilePath());
  }

  static std::string problem_;
  static pid_t server_;
  static pid_t windowManager_;
};

std::string DesktopDialogs::problem_;
pid_t DesktopDialogs::server_ = -1;
pid_t DesktopDialogs::windowManager_ = -1;

TEST_F(DesktopDialogs, ClicksAndKeysInTheLauncherAndTheSheetAreStored) {
  User user;
  DialogHandle page = nullptr;
  user.steps = {
      {"そるめーど", nullptr,
       [](DialogHandle d) {
         Screenshot(d, "launcher");
         Click(d, kLauncherGameSettingsId);
       }},
      {"GameOption",
       [](DialogHandle d) {
         ScreenRect r{};
         return DialogItemScreenRect(d, kWindowId, &r);
       },
       [&](DialogHandle d) {
         page = DialogPage(d, 0);
         EXPECT_EQ(GetDialogItemCheck(page, kFullScreenId), 1) << "a first run: full screen";
         EXPECT_EQ(GetDialogItemCheck(page, kUseSoundId), 1);
         Click(d, kWindowId);
       }},
      // Tab goes on to the sound box; the space bar unticks it.
      {"GameOption", [&](DialogHandle) { return GetDialogItemCheck(page, kWindowId) == 1; },
       [](DialogHandle) { Keys({"Tab", "space"}); }},
      {"GameOption", [&](DialogHandle) { return GetDialogItemCheck(page, kUseSoundId) == 0; },
       [&](DialogHandle d) {
         EXPECT_EQ(GetDialogItemCheck(page, kFullScreenId), 0);
         Screenshot(d, "game-settings");
         Click(d, IDOK);
       }},
      // The menu from the keyboard: Alt+S opens "システム", the third entry is the version box.
      {"そるめーど", nullptr,
       [](DialogHandle d) {
         ClickBlank(d);
         Keys({"alt+s", "Down", "Down", "Return"});
       }},
      {"Version Information", nullptr,
       [](DialogHandle d) {
         Screenshot(d, "version");
         Click(d, IDOK);
       }},
      {"そるめーど", nullptr, [](DialogHandle d) { Click(d, kLauncherQuitId); }},
  };
  GameSettings settings;  // the run's settings and help viewers, fresh
  HelpViewers help;
  EXPECT_EQ(ShowLauncher(settings, help), 0);
  EXPECT_EQ(user.next, user.steps.size());
  ProfileValues stored;
  std::string error;
  ASSERT_EQ(ReadProfileSection(ProfilePath(), "そるめーど", &stored, &error), ProfileStatus::kRead)
      << error;
  EXPECT_EQ(stored["ScreenMode"], "1");
  EXPECT_EQ(stored["UseSE"], "0");
  EXPECT_EQ(stored["UseLobby"], "0");
}

TEST_F(DesktopDialogs, AKeyListTakesEveryKeyButTheDialogsOwn) {
  DialogTemplate t;
  t.title = "Key list";
  t.cx = 120;
  t.cy = 60;
  t.fontFace = "ＭＳ Ｐゴシック";
  t.fontPoints = 11;
  t.controls = {
      {20, ControlKind::kListBox, kStyleNotify | kStyleWantKeys | kStyleBorder | kStyleTabStop,
       {10, 10, 45, 10}, ""},
      {30, ControlKind::kPushButton, kStyleTabStop, {10, 35, 45, 14}, "Button"},
      {21, ControlKind::kListBox, kStyleWantKeys | kStyleBorder | kStyleHidden, {60, 10, 45, 10},
       ""},
  };
  std::vector<std::string> seen;
  User user;
  user.steps = {
      {"Key list", nullptr,
       [](DialogHandle d) {
         AddListItem(d, 21, "Down");  // a hidden list that gets an entry stays hidden
         ScreenRect r{};
         EXPECT_FALSE(DialogItemScreenRect(d, 21, &r));
         Click(d, 20);
       }},
      {"Key list", [](DialogHandle d) { return GetDialogFocus(d) == 20; },
       [](DialogHandle) { Keys({"F5", "0", "a", "Tab"}); }},
      {"Key list", [](DialogHandle d) { return GetDialogFocus(d) == 30; },
       [](DialogHandle) { Keys({"Escape"}); }},
  };
  const intptr_t result = RunDialog(
      t, nullptr,
      [&](DialogHandle d, const DialogMessage& m) -> intptr_t {
        if (m.event == DialogEvent::kInit) AddListItem(d, 20, "Up");
        if (m.event == DialogEvent::kKeyToItem) {
          seen.push_back("key " + std::to_string(m.key));
          return -2;
        }
        if (m.event == DialogEvent::kCommand && m.id == 20 &&
            m.notification == Notification::kKillFocus) {
          seen.push_back("kill-focus");
        }
        if (m.event == DialogEvent::kCommand && m.id == IDCANCEL) EndDialog(d, 9);
        return 0;
      },
      0);
  EXPECT_EQ(result, 9) << "Esc is the dialog's";
  const std::vector<std::string> expected = {"key 116", "key 48", "key 65", "kill-focus"};
  EXPECT_EQ(seen, expected);
}

// The device setup sheet from the launcher's "環境設定": each page is shown (and photographed
// with SORUMEDO_SCREENSHOTS: device-video.png, device-sound.png, device-keys.png,
// device-joystick.png), "HardWare Only" is chosen in the opened driver list and F5 is pressed
// into the up list on the real keyboard, and OK applies and stores both.
TEST_F(DesktopDialogs, TheDeviceSetupSheetStoresWhatTheMouseAndTheKeyboardChose) {
  std::copy(kDefaultKeyConfig, kDefaultKeyConfig + 8, TheDevices().input.DIKeyConfig);
  // A joystick of this program's own, alone on the list, so that the JoyStick page shows all
  // it has whatever the machine has plugged in.
  InputFaults onlyOurs;
  onlyOurs.onlyVirtualJoysticks = true;
  SetInputFaults(onlyOurs);
  const VirtualJoystick pad("Sorumedo Test Pad");
  ASSERT_TRUE(pad.plugged());
  User user;
  auto onPage = [](int32_t index, int32_t id) {
    return [index, id](DialogHandle d) {
      ScreenRect r{};
      return ActiveDialogPage(d) == index && DialogItemScreenRect(d, id, &r);
    };
  };
  auto photographThen = [](const char* name, int32_t nextPage) {
    return [name, nextPage](DialogHandle d) {
      Screenshot(d, name);
      ShowDialogPage(d, nextPage);
    };
  };
  DialogHandle keys = nullptr;
  user.steps = {
      {"そるめーど", nullptr, [](DialogHandle d) { Click(d, kLauncherDeviceSetupId); }},
      // The driver list opened with a click; Up and Return choose "HardWare Only" above the
      // primary display driver.
      {"Device Setup", onPage(0, kVideoDriverListId),
       [](DialogHandle d) { Click(d, kVideoDriverListId); }},
      {"Device Setup", nullptr,
       [](DialogHandle d) {
         Screenshot(d, "device-video");
         Keys({"Up", "Return"});
       }},
      {"Device Setup",
       [](DialogHandle d) { return GetListSelection(DialogPage(d, 0), kVideoDriverListId) == 1; },
       [](DialogHandle d) { ShowDialogPage(d, 1); }},
      {"Device Setup", onPage(1, kSoundDeviceListId), photographThen("device-sound", 3)},
      {"Device Setup", onPage(3, kJoystickListId), photographThen("device-joystick", 2)},
      {"Device Setup", onPage(2, kKeyUpListId),
       [&](DialogHandle d) {
         keys = DialogPage(d, 2);
         Screenshot(d, "device-keys");
         Click(d, kKeyUpListId);
       }},
      {"Device Setup", [&](DialogHandle) { return GetDialogFocus(keys) == kKeyUpListId; },
       [](DialogHandle) { Keys({"F5", "0"}); }},
      {"Device Setup",
       [&](DialogHandle) { return GetListItemText(keys, kKeyUpListId, 0) == "F5"; },
       [](DialogHandle d) { Click(d, IDOK); }},
      {"そるめーど", nullptr, [](DialogHandle d) { Click(d, kLauncherQuitId); }},
  };
  GameSettings settings;  // the run's settings and help viewers, fresh
  HelpViewers help;
  EXPECT_EQ(ShowLauncher(settings, help), 0);
  EXPECT_EQ(user.next, user.steps.size());
  EXPECT_EQ(TheDevices().input.DIKeyConfig[2], 63u) << "F5 drives up from now on";
  EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceHardware);
  ProfileValues stored;
  std::string error;
  ASSERT_EQ(ReadProfileSection(ProfilePath(), "そるめーど", &stored, &error), ProfileStatus::kRead)
      << error;
  EXPECT_EQ(stored["DXCTRL_DIKeyConfig"], "75 77 63 80 44 45 46 47")
      << "F5 stored as 63; the digit 0 after it changed nothing";
  EXPECT_EQ(stored["DXCTRL_Device"], "1 0 0 0 1");
  EXPECT_EQ(TheDevices().input.JoystickMode, kJoystickByGuid)
      << "the pad, used (its box was checked)";
  std::copy(kDefaultKeyConfig, kDefaultKeyConfig + 8, TheDevices().input.DIKeyConfig);
  TheDevices().display.VideoDeviceMode = kVideoDeviceDefault;
  TheDevices().input.JoystickMode = kJoystickFirst;
  SetInputFaults(InputFaults{});
}

HRESULT NoLobby(IDirectPlayLobby3A**) { return DPERR_OUTOFMEMORY; }
std::vector<std::string> boxesSeen;
void SeeBox(const char* text, const char*) { boxesSeen.push_back(text); }

// The failure box of the lobby registration is a real message box over the sheet: the sheet
// waits until its OK is clicked.
TEST_F(DesktopDialogs, AFailedLobbyRegistrationShowsAMessageBoxOverTheSheet) {
  boxesSeen.clear();
  SetMessageBoxObserver(&SeeBox);
  User user;
  user.steps = {
      {"そるめーど", nullptr, [](DialogHandle d) { Click(d, kLauncherGameSettingsId); }},
      {"GameOption",
       [](DialogHandle d) {
         ScreenRect r{};
         return DialogItemScreenRect(d, kUseLobbyId, &r);
       },
       [](DialogHandle d) { Click(d, kUseLobbyId); }},
      {"GameOption",
       [](DialogHandle d) { return GetDialogItemCheck(DialogPage(d, 0), kUseLobbyId) == 1; },
       [](DialogHandle d) { Click(d, IDOK); }},
      {"エラー", nullptr,
       [](DialogHandle d) {
         EXPECT_TRUE(IsMessageBox(d));
         Screenshot(d, "lobby-failure");
         Click(d, IDOK);
       }},
      {"そるめーど", nullptr, [](DialogHandle d) { Click(d, kLauncherQuitId); }},
  };
  GameSettings settings;  // the run's settings and help viewers, fresh
  settings.lobbyFactory = &NoLobby;
  HelpViewers help;
  EXPECT_EQ(ShowLauncher(settings, help), 0);
  SetMessageBoxObserver(nullptr);
  EXPECT_EQ(user.next, user.steps.size());
  EXPECT_EQ(boxesSeen, std::vector<std::string>{kLobbyRegistrationFailedText});
}

// 目次 from the launcher's menu, on the keyboard (Alt+H, Return), with a viewer that shows
// nothing and fails (xdg-open without a browser): the box F1 shows comes over the launcher and
// waits for its OK.
TEST_F(DesktopDialogs, HelpFromTheMenuWhoseViewerFailsShowsWhereThePageIs) {
  const fs::path bin = TestRoot() / "desktop-viewer-bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 3\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  GameSettings settings;
  HelpViewers help;
  help.page = (TestRoot() / "help.html").string();
  std::ofstream(help.page) << "<html></html>";
  boxesSeen.clear();
  SetMessageBoxObserver(&SeeBox);
  User user;
  user.steps = {
      {"そるめーど", nullptr,
       [](DialogHandle d) {
         ClickBlank(d);
         Keys({"alt+h", "Return"});
       }},
      {kHelpCaption, nullptr,
       [](DialogHandle d) {
         EXPECT_TRUE(IsMessageBox(d));
         Screenshot(d, "help-where");
         Click(d, IDOK);
       }},
      {"そるめーど", nullptr, [](DialogHandle d) { Click(d, kLauncherQuitId); }},
  };
  EXPECT_EQ(ShowLauncher(settings, help), 0);
  SetMessageBoxObserver(nullptr);
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(user.next, user.steps.size());
  EXPECT_EQ(boxesSeen, std::vector<std::string>{HelpWhereText()});
}


bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The controls sit where the templates put them, in dialog units of the dialog's font, and
// none covers another: the launcher's buttons keep their spacing to their size, and the
// game-settings page's four choices stand apart.
TEST_F(DesktopDialogs, ControlsSitWhereTheTemplatesPutThemAndNoneCoversAnother) {
  User user;
  std::vector<ScreenRect> buttons(4);
  std::vector<ScreenRect> choices(4);
  user.steps = {
      {"そるめーど", nullptr,
       [&](DialogHandle d) {
         for (int i = 0; i < 4; ++i) ASSERT_TRUE(DialogItemScreenRect(d, 999 + i, &buttons[i]));
         Click(d, kLauncherGameSettingsId);
       }},
      {"GameOption",
       [](DialogHandle d) {
         ScreenRect r{};
         return DialogItemScreenRect(d, kUseLobbyId, &r);
       },
       [&](DialogHandle d) {
         const int32_t ids[4] = {kFullScreenId, kWindowId, kUseSoundId, kUseLobbyId};
         for (int i = 0; i < 4; ++i) ASSERT_TRUE(DialogItemScreenRect(d, ids[i], &choices[i]));
         PressDialogCancel(d);
       }},
      {"そるめーど", nullptr, [](DialogHandle d) { Click(d, kLauncherQuitId); }},
  };
  GameSettings settings;  // the run's settings and help viewers, fresh
  HelpViewers help;
  EXPECT_EQ(ShowLauncher(settings, help), 0);
  // 開始 at (10, 50) and ゲーム設定 at (80, 50), both 50 x 20; 環境設定 at (10, 85).
  const ScreenRect& start = buttons[0];
  EXPECT_NEAR((buttons[1].x - start.x) * 50.0 / start.width, 70.0, 2.0);
  EXPECT_NEAR((buttons[2].y - start.y) * 20.0 / start.height, 35.0, 2.0);
  EXPECT_EQ(buttons[1].y, start.y);
  EXPECT_EQ(buttons[2].x, start.x);
  for (size_t i = 0; i < buttons.size(); ++i) {
    for (size_t k = i + 1; k < buttons.size(); ++k) {
      EXPECT_FALSE(Overlap(buttons[i], buttons[k])) << "buttons " << i << " and " << k;
    }
  }
  for (size_t i = 0; i < choices.size(); ++i) {
    for (size_t k = i + 1; k < choices.size(); ++k) {
      EXPECT_FALSE(Overlap(choices[i], choices[k])) << "choices " << i << " and " << k;
    }
  }
  // The radio buttons at y 20 and 35, the check boxes at 60 and 75: equal steps of 15 units.
  EXPECT_NEAR(choices[1].y - choices[0].y, choices[3].y - choices[2].y, 1.0);
}

}  // namespace
}  // namespace sorumedo::testing
