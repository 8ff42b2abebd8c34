// Start-up's early ends: a start by hand without a launcher, the command line that makes lobby
// mode, and what each result of the session start leads to.
#include "app/winmain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/launcher.h"
#include "game/error_log.h"
#include "game/state.h"
#include "net/session.h"
#include "platform/ui/message_box.h"
#include "support/test_env.h"

namespace sorumedo {
namespace {

std::vector<std::string> boxes;
void RecordBox(const char* text, const char* caption) {
  boxes.push_back(std::string(caption) + "|" + text);
}

int launcherCalls = 0;
int32_t launcherResult = 0;
int32_t FakeLauncher() {
  ++launcherCalls;
  return launcherResult;
}

uint32_t dialogResult = 0;
int dialogCalls = 0;
uint32_t FakeDialog(void*, SessionContext*, std::span<char>, std::span<char>) {
  ++dialogCalls;
  return dialogResult;
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    boxes.clear();
    launcherCalls = dialogCalls = 0;
    SetMessageBoxObserver(&RecordBox);
    SetErrorLogObserver([this](const char* message, uint32_t) { reports.push_back(message); });
    SetConnectionDialog(&FakeDialog);
    unsetenv("SORUMEDO_LOBBY_SESSION");
  }
  void TearDown() override {
    SetMessageBoxObserver(nullptr);
    SetErrorLogObserver(nullptr);
    SetConnectionDialog(nullptr);
    SetLauncher(nullptr);
  }
  std::vector<std::string> reports;
};

TEST_F(StartUp, ByHandWithoutADisplayForTheLauncherSaysHowToStartAMatch) {
  for (const char* line : {"", "Lobby", "lobby now", " lobby", "LOBBY"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 1), kExitNoLauncher) << "'" << line << "'";
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tools/lobby"), std::string::npos) << said;
  }
  EXPECT_EQ(dialogCalls, 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StartUp, LobbyModeWithoutALobbyShowsThePlayerLimitBox) {
  EXPECT_EQ(WinMain(nullptr, nullptr, "lobby", 1), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string(kPlayerLimitCaption) + "|" + kPlayerLimitText);
  EXPECT_EQ(dialogCalls, 0);
  EXPECT_FALSE(ReceiveThreadRunning());
}

TEST_F(StartUp, TheLauncherAndTheSessionResultsDecideTheEnd) {
  SetLauncher(&FakeLauncher);
  const struct {
    int32_t launcher;
    uint32_t dialog;
    int dialogCalls;
    bool startUpError;
  } kCases[] = {
      {0, 0, 0, false},   // Quit in the launcher
      {3, kSessionCancelled, 1, false},
      {3, kSessionFailed, 1, true},
      {3, 7, 1, true},  // any other code counts as a failure
  };
  for (const auto& c : kCases) {
    boxes.clear();
    reports.clear();
    dialogCalls = 0;
    launcherResult = c.launcher;
    dialogResult = c.dialog;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
    EXPECT_EQ(dialogCalls, c.dialogCalls) << c.launcher << "/" << c.dialog;
    if (c.startUpError) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], std::string(kStartUpErrorCaption) + "|" + kStartUpErrorText);
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.back(), "Failed Create DirectPlay");
    } else {
      EXPECT_TRUE(boxes.empty()) << c.launcher << "/" << c.dialog;
      EXPECT_TRUE(reports.empty());
    }
    EXPECT_FALSE(ReceiveThreadRunning());
    EXPECT_EQ(MapGrid, nullptr) << "the map grid is freed on every early end";
  }
}


TEST_F(StartUp, TheLaunchersSettingsApplyToTheSameRun) {
  SetLauncher(nullptr);  // the real launcher, driven by a script through its controls
  const auto script = sorumedo::testing::TestRoot() / "launcher-script.txt";
  sorumedo::testing::WriteTextFile(script,
                                   "dialog wait そるめーど\n"
                                   "dialog click 1000\n"
                                   "dialog click 1006\n"
                                   "dialog click 1012\n"
                                   "dialog ok\n"
                                   "dialog wait そるめーど\n"
                                   "dialog click 999\n");
  setenv("SORUMEDO_SCRIPT", script.c_str(), 1);
  unsetenv("SORUMEDO_FULL_SCREEN");
  dialogResult = kSessionCancelled;
  EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
  unsetenv("SORUMEDO_SCRIPT");
  EXPECT_EQ(dialogCalls, 1) << "開始 goes on to the connection";
  EXPECT_EQ(AppSettings.ScreenMode, kScreenModeWindow);
  EXPECT_EQ(AppSettings.UseSE, 0u);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace sorumedo
