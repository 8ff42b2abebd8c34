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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher.h"
#include "app/settings.h"
#include "platform/system/profile.h"
#include "platform/ui/dialog.h"

extern char** environ;

namespace sorumedo::testing {
namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all = path;
  size_t start = 0;
  for (;;) {
    const size_t end = all.find(':', start);
    const std::string dir = all.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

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
    for (const char* program : {"Xvfb", "xdotool"}) {
      if (!OnPath(program)) {
        problem_ = std::string(program) + " is not installed (scripts/install-deps.sh installs it)";
        return;
      }
    }
    int fds[2];
    if (pipe(fds) != 0) {
      problem_ = "no pipe for Xvfb's display number";
      return;
    }
    server_ = fork();
    if (server_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) {
      problem_ = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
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
  EXPECT_EQ(ShowLauncher(), 0);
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
  };
  std::vector<std::string> seen;
  User user;
  user.steps = {
      {"Key list", nullptr, [](DialogHandle d) { Click(d, 20); }},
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

}  // namespace
}  // namespace sorumedo::testing
