// The launcher, the version dialog and the game-settings sheet, driven through their
// procedures by control id, with what they store checked in HOLVEN.INI.
#include "app/launcher.h"
#include "dxctrl/device_setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/help.h"
#include "app/settings.h"
#include "app/window_procedure.h"
#include "base/state.h"
#include "platform/lobby/directplay_lobby.h"
#include "platform/lobby/registry.h"
#include "platform/session/directplay.h"
#include "platform/system/profile.h"
#include "support/test_env.h"
#include "support/test_shell.h"
#include "platform/ui/message_box.h"

namespace sorumedo::testing {
namespace {

namespace fs = std::filesystem;

// Runs the launcher's dialogs without a person at the screen. A test fills a User with steps, then
// calls ShowLauncher, which works through them by automation calls and returns once a step ends
// the launcher. Message boxes, help requests and lobby objects are caught by the small functions
// here and kept in globals, which the tests compare afterwards together with the profile file, the
// registration and AppSettings. The fixture clears the stored file and the registration first, so
// each test starts from the defaults unless it writes a file itself.
std::vector<std::string> boxes;
void RecordBox(const char* text, const char* caption) {
  // A box without a caption is recorded as "(none)", since a string cannot be built from a null
  // pointer and the tests need to tell this case apart.
  boxes.push_back(std::string(caption != nullptr ? caption : "(none)") + "|" + text);
}
int helpOpened = 0;
bool CountHelp(const std::string&) {
  ++helpOpened;
  return true;
}
int lobbyObjectsAskedFor = 0;
// Fails without touching the out pointer; the count shows that an attempt was made even when no
// box appears.
HRESULT NoLobby(IDirectPlayLobby3A**) {
  ++lobbyObjectsAskedFor;
  return DPERR_OUTOFMEMORY;
}


// Reads the section back from the file, so that the tests compare what was really written and not
// the values in memory.
ProfileValues Stored() {
  ProfileValues values;
  std::string error;
  ReadProfileSection(ProfilePath(), "そるめーど", &values, &error);
  return values;
}

// The steps a "user" takes, one per automation call, each on the dialog on top; a step that
// finds another dialog than it names fails the test and cancels, so nothing hangs.
struct User {
  struct Step {
    std::string title;
    std::function<void(DialogHandle)> act;
  };
  std::vector<Step> steps;
  // Counts the steps begun; equal to steps.size() at the end, it proves that no expected dialog
  // was left out.
  size_t next = 0;
  // The automation callback holds this, so a User has to stay in place and alive while the dialogs
  // run.
  User() {
    SetDialogAutomation([this](DialogHandle top) {
      if (next >= steps.size()) {
        ADD_FAILURE() << "no step left for " << DialogTitle(top);
        PressDialogCancel(top);
        return;
      }
      // next moves on before act runs, so an automation call made from inside act would get the
      // following step, not this one again.
      Step& step = steps[next++];
      if (DialogTitle(top) != step.title) {
        ADD_FAILURE() << "expected " << step.title << ", the top dialog is " << DialogTitle(top);
        // Emptying the list sends any later call to the branch above, which cancels that dialog
        // too. It also ends the life of step, so the message using its title has to come first.
        steps.clear();
        PressDialogCancel(top);
        return;
      }
      step.act(top);
    });
  }
  ~User() { SetDialogAutomation(nullptr); }
};

class Launcher : public ::testing::Test {
 protected:
  // The run's settings the launcher is shown on and its help viewers, fresh for each test.
  GameSettings settings;
  HelpViewers help;
  void SetUp() override {
    unsetenv("SORUMEDO_FULL_SCREEN");
    fs::remove(ProfilePath());
    RemoveRegistration(applicationGuid);
    boxes.clear();
    helpOpened = 0;
    SetMessageBoxObserver(&RecordBox);
    help.opener = &CountHelp;
  }
  void TearDown() override {
    SetMessageBoxObserver(nullptr);
    help.opener = nullptr;
  }
  bool Registered() {
    Registration found;
    std::string error;
    return FindRegistration("Sorumedo", &found, &error);
  }
};

TEST_F(Launcher, ItsButtonsAndMenuEndOrOpenWhatTheySay) {
  struct Case {
    int32_t id;
    intptr_t result;
  };
  for (const Case c : {Case{999, 3}, Case{1002, 0}, Case{IDCANCEL, 0}}) {
    User user;
    user.steps = {{"そるめーど", [&](DialogHandle d) { EXPECT_TRUE(ClickDialogItem(d, c.id)); }}};
    EXPECT_EQ(ShowLauncher(settings, help), c.result) << c.id;
  }
  User user;
  user.steps = {
      {"そるめーど", [](DialogHandle d) { EXPECT_TRUE(ChooseDialogMenuItem(d, 40501)); }},
      {"そるめーど", [](DialogHandle d) { EXPECT_TRUE(ChooseDialogMenuItem(d, 40002)); }},
      {"Version Information",
       [](DialogHandle d) { EXPECT_FALSE(ClickDialogItem(d, 777)) << "not a control"; }},
      {"Version Information", [](DialogHandle d) { EXPECT_TRUE(ClickDialogItem(d, IDOK)); }},
      {"そるめーど", [](DialogHandle d) { EXPECT_TRUE(ChooseDialogMenuItem(d, 1002)); }},
  };
  EXPECT_EQ(ShowLauncher(settings, help), 0);
  EXPECT_EQ(helpOpened, 1) << "目次 opens the help F1 opens";
  EXPECT_EQ(user.next, user.steps.size());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Launcher, HelpWithoutAViewerSaysWhereThePageIs) {
  help.opener = [](const std::string&) { return false; };
  User user;
  user.steps = {
      {"そるめーど", [](DialogHandle d) { ChooseDialogMenuItem(d, kMenuHelpContentsId); }},
      {"そるめーど", [](DialogHandle d) { ClickDialogItem(d, kLauncherQuitId); }},
  };
  EXPECT_EQ(ShowLauncher(settings, help), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string(kHelpCaption) + "|" + HelpWhereText());
}

// 目次 with a viewer that starts and then fails (xdg-open finding no browser shows nothing and
// ends with status 3): the launcher notices and shows the box F1 shows; a viewer that shows
// the page brings no box.
TEST_F(Launcher, HelpWhoseViewerFailsSaysWhereThePageIsLikeF1) {
  const fs::path bin = TestRoot() / "launcher-viewer-bin";
  fs::create_directories(bin);
  const fs::path viewer = bin / "xdg-open";
  const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  help.opener = nullptr;
  help.page = (TestRoot() / "index.html").string();
  std::ofstream(help.page) << "<html></html>";
  std::vector<std::string> reports;
  ShellWatch errors;
  errors.Start([&reports](const char* message, uint32_t) { reports.push_back(message); });
  for (const int status : {3, 0}) {
    SCOPED_TRACE(status);
    std::ofstream(viewer) << "#!/bin/sh\nexit " << status << "\n";
    fs::permissions(viewer, fs::perms::owner_all);
    boxes.clear();
    reports.clear();
    // Opens the help, then waits for the box (a failing viewer; the test's time limit bounds
    // the wait), or until the viewer has ended and some looks have passed, then quits.
    bool asked = false;
    int looksAfterTheEnd = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    SetDialogAutomation([&](DialogHandle top) {
      if (DialogTitle(top) != "そるめーど") return;
      if (!asked) {
        asked = ChooseDialogMenuItem(top, kMenuHelpContentsId);
        return;
      }
      const bool waiting = status != 0 ? boxes.empty()
                                       : help.Running() > 0 || ++looksAfterTheEnd < 50;
      if (waiting && std::chrono::steady_clock::now() < giveUp) return;
      ClickDialogItem(top, kLauncherQuitId);
    });
    EXPECT_EQ(ShowLauncher(settings, help), 0);
    SetDialogAutomation(nullptr);
    if (status != 0) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], std::string(kHelpCaption) + "|" + HelpWhereText());
      EXPECT_EQ(reports, std::vector<std::string>{"Failed Open Help"});
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(reports.empty());
    }
  }
  errors.Stop();
  help.page.clear();
  setenv("PATH", savedPath.c_str(), 1);
}

// Without a display the program says why and how to start a match instead, naming the lobby
// tool and the game where they are: an installed copy its installed files (never the build
// tree's), a build its build tree and source tree.
TEST(NoLauncher, TheTextSaysWhyAndNamesThePathsOfThisCopy) {
  const fs::path root = TestRoot() / "no-launcher";
  const fs::path prefix = root / "prefix with space";
  const fs::path build = root / "build" / "release";
  const fs::path source = root / "source";
  for (const fs::path& folder : {prefix / "bin", prefix / "share/sorumedo/help",
                                 build / "tools/lobby", source / "scripts", root / "bare"}) {
    fs::create_directories(folder);
  }
  for (const fs::path& file : {prefix / "bin/sorumedo", prefix / "bin/sorumedo-lobby",
                               prefix / "share/sorumedo/help/index.html", build / "sorumedo",
                               build / "tools/lobby/lobby", source / "scripts/play.sh"}) {
    std::ofstream(file) << "x";
  }
  std::ofstream(build / "CMakeCache.txt")
      << "CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_HOME_DIRECTORY:INTERNAL=" << source.string()
      << "\n";
  const std::string bin = (prefix / "bin").string();
  struct Case {
    const char* what;
    std::string folder;
    const char* display;
    const char* wayland;
    std::vector<std::string> said;
    std::vector<std::string> notSaid;
  };
  const Case cases[] = {
      {"installed, no display",
       bin,
       nullptr,
       nullptr,
       {"DISPLAY is not set", "'" + bin + "/sorumedo-lobby' --program '" + bin + "/sorumedo' -n 2",
        "share/sorumedo/help/index.html"},
       {"build/release", "tools/lobby", "play.sh", "cannot be opened"}},
      {"installed, a display that cannot be opened",
       bin,
       ":97",
       "",
       {"the display named in DISPLAY (\":97\") cannot be opened", bin + "/sorumedo-lobby"},
       {"DISPLAY is not set", "build/release"}},
      {"a build tree, a Wayland display that cannot be opened",
       build.string(),
       nullptr,
       "wayland-9",
       {"WAYLAND_DISPLAY (\"wayland-9\") cannot be opened",
        build.string() + "/tools/lobby/lobby --program " + build.string() + "/sorumedo -n 2",
        source.string() + "/scripts/play.sh", source.string() + "/README.md"},
       {"DISPLAY is not set", "sorumedo-lobby"}},
      {"both displays named, neither opens",
       build.string(),
       ":97",
       "wayland-9",
       {"neither the display named in DISPLAY (\":97\") nor the one named in WAYLAND_DISPLAY"},
       {}},
      {"neither installed nor built",
       (root / "bare").string(),
       "",
       nullptr,
       {"DISPLAY is not set", "sorumedo-lobby", "tools/lobby/lobby"},
       {"play.sh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = NoLauncherText(c.folder, c.display, c.wayland);
    for (const std::string& wanted : c.said) {
      EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
    }
    for (const std::string& unwanted : c.notSaid) {
      EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted << "\n" << text;
    }
  }
}

TEST_F(Launcher, TheVersionBoxShowsTheVersionAndItsCredits) {
  // The template is examined directly, with no dialog shown and so no User needed.
  const DialogTemplate t = VersionTemplate();
  EXPECT_EQ(t.cx, 187);
  EXPECT_EQ(t.cy, 181);
  std::vector<std::string> texts;
  for (const ControlTemplate& c : t.controls) texts.push_back(c.text);
  for (const char* wanted : {"そる めーど  Version 1.07", "Produce", "Sound Create", "Program",
                             "Documentation", "Adviser", "Graphic", "Sub Graphic", "Map Design"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
  }
}

// Opens the sheet from the launcher, lets check look at the page as it opened, acts, then
// presses OK or Cancel and quits the launcher.
void RunSheet(GameSettings& settings, const std::function<void(DialogHandle page)>& act, bool ok) {
  HelpViewers help;
  User user;
  user.steps = {
      {"そるめーど", [](DialogHandle d) { ClickDialogItem(d, 1000); }},
      {"GameOption",
       [&](DialogHandle sheet) {
         EXPECT_EQ(DialogTitle(DialogPage(sheet, 0)), "ゲーム設定");
         act(DialogPage(sheet, 0));
         if (ok) {
           PressDialogOk(sheet);
         } else {
           PressDialogCancel(sheet);
         }
       }},
      {"そるめーど", [](DialogHandle d) { ClickDialogItem(d, 1002); }},
  };
  ShowLauncher(settings, help);
  EXPECT_EQ(user.next, user.steps.size());
}

struct Shown {
  int32_t full, window, sound, lobby;
};
// The order of the ids has to follow the members of Shown, which are filled by position.
Shown Look(DialogHandle page) {
  return {GetDialogItemCheck(page, 1005), GetDialogItemCheck(page, 1006),
          GetDialogItemCheck(page, 1012), GetDialogItemCheck(page, 1013)};
}

TEST_F(Launcher, TheSheetShowsWhatIsStoredAndOkStoresWhatItShows) {
  struct Case {
    const char* file;  // "" for no file
    Shown shown;
    const char* screenMode;
    const char* useSE;
    uint32_t appScreenMode;
    uint32_t appUseSE;
  };
  const Case cases[] = {
      {"", {1, 0, 1, 0}, "0", "1", kScreenModeFull, 1},
      {"[そるめーど]\nScreenMode=5\nUseSE=2\n", {0, 1, 0, 0}, "1", "0", kScreenModeWindow, 0},
      {"[そるめーど]\nScreenMode=-1\nUseSE=1\n", {0, 1, 1, 0}, "1", "1", kScreenModeWindow, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove(ProfilePath());
    if (c.file[0] != '\0') WriteTextFile(ProfilePath(), c.file);
    Shown seen{};
    RunSheet(
        settings, [&](DialogHandle page) { seen = Look(page); }, true);
    EXPECT_EQ(seen.full, c.shown.full);
    EXPECT_EQ(seen.window, c.shown.window);
    EXPECT_EQ(seen.sound, c.shown.sound);
    EXPECT_EQ(seen.lobby, c.shown.lobby);
    ProfileValues stored = Stored();
    EXPECT_EQ(stored["ScreenMode"], c.screenMode);
    EXPECT_EQ(stored["UseSE"], c.useSE);
    EXPECT_EQ(stored["UseLobby"], "0");
    EXPECT_EQ(settings.AppSettings.ScreenMode, c.appScreenMode);
    EXPECT_EQ(settings.AppSettings.UseSE, c.appUseSE);
  }
}

TEST_F(Launcher, ClicksOnThePageChangeWhatOkStores) {
  RunSheet(
      settings,
      [](DialogHandle page) {
        ClickDialogItem(page, 1006);
        ClickDialogItem(page, 1012);  // sound off
        EXPECT_EQ(GetDialogItemCheck(page, 1005), 0) << "one radio button of the group";
      },
      true);
  ProfileValues stored = Stored();
  EXPECT_EQ(stored["ScreenMode"], "1");
  EXPECT_EQ(stored["UseSE"], "0");
  EXPECT_EQ(settings.AppSettings.ScreenMode, kScreenModeWindow);
  EXPECT_EQ(settings.AppSettings.UseSE, 0u);
}

TEST_F(Launcher, CancelWritesNothingEvenAfterChanges) {
  const std::string file = "[そるめーど]\nScreenMode=5\nUseSE=2\n[Other]\nx=1\n";
  WriteTextFile(ProfilePath(), file);
  RunSheet(
      settings,
      [](DialogHandle page) {
        ClickDialogItem(page, 1005);
        ClickDialogItem(page, 1012);
        ClickDialogItem(page, 1013);
      },
      false);
  EXPECT_EQ(ReadTextFile(ProfilePath()), file);
  EXPECT_FALSE(Registered());
  EXPECT_EQ(settings.AppSettings.ScreenMode, kScreenModeWindow) << "5 still means a window";
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Launcher, TheLobbyBoxRegistersAndUnregisters) {
  RunSheet(
      settings, [](DialogHandle page) { ClickDialogItem(page, 1013); }, true);
  EXPECT_TRUE(Registered());
  EXPECT_EQ(Stored()["UseLobby"], "1");
  Shown seen{};
  RunSheet(
      settings,
      [&](DialogHandle page) {
        seen = Look(page);
        ClickDialogItem(page, 1013);
      },
      true);
  EXPECT_EQ(seen.lobby, 1);
  EXPECT_FALSE(Registered());
  EXPECT_EQ(Stored()["UseLobby"], "0");
  // OK with the box unticked unregisters again, also when nothing is registered.
  RunSheet(
      settings, [](DialogHandle) {}, true);
  EXPECT_EQ(Stored()["UseLobby"], "0");
  EXPECT_TRUE(boxes.empty());
}

// A settings file that cannot be written (here a folder in its place) is said to the player
// in a box, after OK on either sheet; Cancel writes nothing and says nothing.
TEST_F(Launcher, ASaveThatFailsIsSaidInABox) {
  fs::create_directories(ProfilePath());
  const std::string said = std::string(kSettingsNotSavedCaption) + "|" + kSettingsNotSavedText + "\n";
  RunSheet(
      settings, [](DialogHandle) {}, false);
  EXPECT_TRUE(boxes.empty());
  RunSheet(
      settings, [](DialogHandle) {}, true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind(said, 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("HOLVEN.INI"), std::string::npos) << "says which file";
  for (bool ok : {false, true}) {
    User user;
    user.steps = {
        {"そるめーど", [](DialogHandle d) { ClickDialogItem(d, kLauncherDeviceSetupId); }},
        {"Device Setup", [ok](DialogHandle d) { ok ? PressDialogOk(d) : PressDialogCancel(d); }},
        {"そるめーど", [](DialogHandle d) { ClickDialogItem(d, kLauncherQuitId); }},
    };
    EXPECT_EQ(ShowLauncher(settings, help), 0);
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].rfind(said, 0), 0u) << boxes[1];
  fs::remove_all(ProfilePath());
}

// A registration that failed shows its box and stores what happened: nothing is registered, so
// the next look at the page shows the box unticked.
TEST_F(Launcher, AFailedRegistrationShowsItsBoxAndStoresThatNothingIsRegistered) {
  settings.lobbyFactory = &NoLobby;
  lobbyObjectsAskedFor = 0;
  RunSheet(
      settings, [](DialogHandle page) { ClickDialogItem(page, 1013); }, true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string("(none)|") + kLobbyRegistrationFailedText);
  EXPECT_EQ(Stored()["UseLobby"], "0");
  EXPECT_EQ(settings.IniSettings.UseLobby, 0);
  EXPECT_EQ(lobbyObjectsAskedFor, 1);
  // Unticked as it is shown now, OK tries the unregistration (and fails) without a word.
  Shown seen{};
  RunSheet(
      settings, [&](DialogHandle page) { seen = Look(page); }, true);
  EXPECT_EQ(seen.lobby, 0);
  EXPECT_EQ(lobbyObjectsAskedFor, 2) << "the unregistration was tried";
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Stored()["UseLobby"], "0");
}

}  // namespace
}  // namespace sorumedo::testing
