// Start-up's early ends: a start by hand without a launcher, the command line that makes lobby
// mode, and what each result of the session start leads to.
#include "app/winmain.h"

#include <gtest/gtest.h>

#include <string>
#include <filesystem>
#include <vector>

#include "app/game_hooks.h"
#include "app/launcher.h"
#include "app/settings.h"
#include "base/error_log.h"
#include "base/state.h"
#include "platform/system/profile.h"
#include "dxctrl/surfaces.h"
#include "dxctrl/devices.h"
#include "net/connection.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/ui/message_box.h"
#include "support/fake_directplay.h"
#include "support/shared_state.h"
#include "support/test_env.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

// Calls WinMain directly and follows it to each point where start-up gives up, before a game
// window is needed. The launcher and the connection dialog are replaced by functions that return a
// preset code, while boxes and log reports are collected for comparison. The hooks are plain
// functions, so results, counters and the session to connect to live in globals that a test must
// set before the call. A run passes the launcher first, then the dialog, then the making of the
// player and the group, and each case stops it at one of these steps.
std::vector<std::string> boxes;
void RecordBox(const char* text, const char* caption) {
  // Caption and text are joined with a bar, so one string comparison checks both.
  boxes.push_back(std::string(caption) + "|" + text);
}

int launcherCalls = 0;
int32_t launcherResult = 0;
// The launcher answers launcherResult, and Quit when it is shown again.
int32_t FakeLauncher() {
  ++launcherCalls;
  return launcherCalls == 1 ? launcherResult : 0;
}

uint32_t dialogResult = 0;
int dialogCalls = 0;
uint32_t FakeDialog(void*, Session& owner, std::span<char>, std::span<char>) {
  ++dialogCalls;
  return dialogResult;
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    boxes.clear();
    launcherCalls = dialogCalls = 0;
    SetMessageBoxObserver(&RecordBox);
    errorWatch.Start([this](const char* message, uint32_t) { reports.push_back(message); });
    SetConnectionDialog(testing::GameSession(), &FakeDialog);
    unsetenv("SORUMEDO_LOBBY_SESSION");
  }
  void TearDown() override {
    SetMessageBoxObserver(nullptr);
    errorWatch.Stop();
    SetConnectionDialog(testing::GameSession(), nullptr);
    TheGameHooks().launcher = nullptr;
  }
  std::vector<std::string> reports;
  ::sorumedo::testing::ShellWatch errorWatch;
};

TEST_F(StartUp, ByHandWithoutADisplayForTheLauncherSaysHowToStartAMatch) {
  // Only the exact word "lobby" selects lobby mode. Other capitals, a leading space or a further
  // word count as a start by hand, which here ends with the hint on stderr and no box.
  for (const char* line : {"", "Lobby", "lobby now", " lobby", "LOBBY"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 1), kExitNoLauncher) << "'" << line << "'";
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tools/lobby"), std::string::npos) << said;
  }
  EXPECT_EQ(dialogCalls, 0);
  EXPECT_TRUE(boxes.empty());
}

// Not the player limit's box: no lobby is there, and the box says so and how to start instead.
TEST_F(StartUp, LobbyModeWithoutALobbySaysSoAndHowToStart) {
  EXPECT_EQ(WinMain(nullptr, nullptr, "lobby", 1), kExitStartUpFailed);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::string(kNotLobbiedCaption) + "|" + kNotLobbiedText);
  EXPECT_NE(boxes[0].find("ロビーから起動されていません"), std::string::npos);
  EXPECT_EQ(boxes[0].find("8人"), std::string::npos);
  EXPECT_EQ(dialogCalls, 0);
  EXPECT_FALSE(ReceiveThreadRunning(testing::GameSession()));
}

// The keys, the devices and the joystick flag chosen in an earlier run act from the start, by
// hand and from a lobby alike, without the device sheet opened in this one (a stored SHOT: of A
// used to leave the next start shooting with X).
TEST_F(StartUp, TheStoredDeviceChoicesActFromTheStart) {
  for (const char* line : {"", "lobby"}) {
    SCOPED_TRACE(line);
    testing::ResetSharedState();
    TheGameHooks().settings.Reset();
    sorumedo::testing::WriteTextFile(
        ProfilePath(),
        "[そるめーど]\nDXCTRL_Device=1 0 0 0 0\nDXCTRL_DIKeyConfig=75 77 72 80 44 30 46 47\n");
    TheGameHooks().launcher = [] { return 0; };  // quit in the launcher
    WinMain(nullptr, nullptr, line, 1);
    EXPECT_EQ(TheDevices().input.DIKeyConfig[5], 30u) << "SHOT: is A";
    EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceHardware);
    EXPECT_EQ(TheGameHooks().settings.AppSettings.UseJoyStick, 0u);
  }
  std::filesystem::remove(ProfilePath());
}

TEST_F(StartUp, TheLauncherAndTheSessionResultsDecideTheEnd) {
  TheGameHooks().launcher = &FakeLauncher;
  const struct {
    int32_t launcher;
    uint32_t dialog;
    int dialogCalls;
    bool startUpError;
    int32_t exitCode;
    int launcherCalls;
  } kCases[] = {
      {0, 0, 0, false, 0, 1},  // Quit in the launcher
      {3, kSessionCancelled, 1, false, 0, 2},  // Cancel: the launcher again, then Quit there
      {3, kSessionFailed, 1, true, kExitStartUpFailed, 1},
      {3, 7, 1, true, kExitStartUpFailed, 1},  // any other code counts as a failure
  };
  for (const auto& c : kCases) {
    boxes.clear();
    reports.clear();
    dialogCalls = 0;
    launcherCalls = 0;
    launcherResult = c.launcher;
    dialogResult = c.dialog;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), c.exitCode) << c.launcher << "/" << c.dialog;
    EXPECT_EQ(dialogCalls, c.dialogCalls) << c.launcher << "/" << c.dialog;
    EXPECT_EQ(launcherCalls, c.launcherCalls) << c.launcher << "/" << c.dialog;
    if (c.startUpError) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], std::string(kStartUpErrorCaption) + "|" + kStartUpErrorText);
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.back(), "Failed Create DirectPlay");
    } else {
      EXPECT_TRUE(boxes.empty()) << c.launcher << "/" << c.dialog;
      EXPECT_TRUE(reports.empty());
    }
    EXPECT_FALSE(ReceiveThreadRunning(testing::GameSession()));
    EXPECT_EQ(GameLock()->battle.MapGrid, nullptr) << "the map grid is freed on every early end";
  }
}

// A session the fake dialog connects to, which keeps the name the player was made with.
class NamingSession : public testing::FakeDirectPlay {
 public:
  std::vector<std::string> playerNames;
  HRESULT CreatePlayer(DPID* player, const PlayerName* name, Event* event, const void* data,
                       uint32_t size, uint32_t flags) override {
    // Recorded before the call is passed on, so the name is kept even in the row where making the
    // player fails.
    playerNames.push_back(name != nullptr && name->shortName != nullptr ? name->shortName : "");
    return FakeDirectPlay::CreatePlayer(player, name, event, data, size, flags);
  }
};
NamingSession* connectedSession = nullptr;
uint32_t connectedAsHost = 1;

// What the real dialog leaves behind after a Create with an empty player-name edit: the
// player's name is the user's, not the (empty) name the settings gave the dialog.
uint32_t ConnectingDialog(void*, Session& owner, std::span<char>, std::span<char>) {
  owner.directPlay = connectedSession;
  CopyTextInto(owner.dialogSessionName, "arena");
  CopyTextInto(owner.dialogPlayerName, "ミナ");
  owner.sessionContext.sessionName = CopyText(owner.dialogSessionName);
  owner.sessionContext.playerName = CopyText(owner.dialogPlayerName);
  owner.sessionContext.isHost = connectedAsHost;
  return kSessionConnected;
}

// Every give-up after the connection: the player and the group, as host and as guest. The
// player is made under the name the dialog used, and nothing is saved before the group is
// joined.
TEST_F(StartUp, FailuresAfterTheConnectionReportAndEndWithTheStartUpBox) {
  TheGameHooks().launcher = [] { return kLauncherStart; };
  SetConnectionDialog(testing::GameSession(), &ConnectingDialog);
  const struct {
    uint32_t host;
    HRESULT createPlayer, createGroup, findGroup, joinGroup;
    const char* report;
  } kCases[] = {
      {1, DPERR_CANTCREATEPLAYER, DP_OK, DP_OK, DP_OK, "Failed CreatePlayer DXCTRL"},
      {1, DP_OK, DPERR_CANTCREATEGROUP, DP_OK, DP_OK, "Failed Create DirectPlay Group"},
      {0, DP_OK, DP_OK, DPERR_GENERIC, DP_OK, "Failed Enum Group"},
      {0, DP_OK, DP_OK, DP_OK, DPERR_INVALIDGROUP, "Failed Add DirectPlay Group"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.report);
    boxes.clear();
    reports.clear();
    CopyTextInto(PlayerNameBuffer(TheGameHooks().settings.IniSettings), "");
    NamingSession session;
    session.createPlayerResult = c.createPlayer;
    session.createGroupResult = c.createGroup;
    session.enumResult = c.findGroup;
    session.addPlayerToGroupResult = c.joinGroup;
    connectedSession = &session;
    connectedAsHost = c.host;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), kExitStartUpFailed);
    ASSERT_EQ(session.playerNames.size(), 1u);
    EXPECT_EQ(session.playerNames[0], "ミナ");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0], c.report);
    if (c.createPlayer < 0) {
      EXPECT_EQ(reports.back(), "Failed Create Player");
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(kStartUpErrorCaption) + "|" + kStartUpErrorText);
    EXPECT_STREQ(PlayerNameBuffer(TheGameHooks().settings.IniSettings).data(), "")
        << "names are saved only once in the game";
    EXPECT_EQ(testing::GameSession().directPlay, nullptr);
    EXPECT_FALSE(ReceiveThreadRunning(testing::GameSession()));
  }
}

TEST_F(StartUp, TheLaunchersSettingsApplyToTheSameRun) {
  TheGameHooks().launcher = nullptr;  // the real launcher, driven by a script through its controls
  const auto script = sorumedo::testing::TestRoot() / "launcher-script.txt";
  sorumedo::testing::WriteTextFile(script,
                                   "dialog wait そるめーど\n"
                                   "dialog click 1000\n"
                                   "dialog click 1006\n"
                                   "dialog click 1012\n"
                                   "dialog ok\n"
                                   "dialog wait そるめーど\n"
                                   "dialog click 999\n"
                                   "dialog wait そるめーど\n"  // back after the cancel
                                   "dialog click 1002\n");
  setenv("SORUMEDO_SCRIPT", script.c_str(), 1);
  unsetenv("SORUMEDO_FULL_SCREEN");
  dialogResult = kSessionCancelled;
  EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
  unsetenv("SORUMEDO_SCRIPT");
  EXPECT_EQ(dialogCalls, 1) << "開始 goes on to the connection";
  EXPECT_EQ(TheGameHooks().settings.AppSettings.ScreenMode, kScreenModeWindow);
  EXPECT_EQ(TheGameHooks().settings.AppSettings.UseSE, 0u);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace sorumedo
