// The window procedure: what each key does in each scene (under the game lock), activation and
// moves, and the capture and help keys that depend on the screen mode.
#include "app/window_procedure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/help.h"
#include "app/window_layout.h"
#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "dxctrl/surfaces.h"
#include "match/messages.h"
#include "net/session_context.h"
#include "platform/display/surface.h"
#include "platform/system/clock.h"
#include "platform/session/address_prompt.h"
#include "platform/session/connection.h"
#include "platform/session/directplay.h"
#include "platform/system/window.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "support/fake_directplay.h"
#include "support/shared_state.h"
#include "support/test_env.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

// Sends messages straight to MainWindowProcedure and checks what changes in the shared game state,
// the settings record, the input records and the windows. The fixture rebuilds that state before
// each test: a fake session, two living players of whom the first is local, window mode at 8 bits,
// and a clock that stands still. Key sends a key press with a null window; the tests about leaving
// full screen make a real one through FullScreenWindow instead. Observers and openers write into
// file-level records that outlive a test, so a test clears the ones it reads before pressing keys.
class WindowProcedure : public ::testing::Test {
 protected:
  // The settings record and the help viewers the window procedure is bound to.
  AppSettingsRecord AppSettings;
  HelpViewers help;
  void SetUp() override {
    // The reset comes first, because the lines below fill in the very state it clears.
    testing::ResetSharedState();
    GameLock()->AllocateChatLine();
    // The lambda holds a pointer to this fixture, so TearDown has to remove it before the fixture
    // is destroyed.
    SetClockSource([this] { return now; });
    testing::GameSession().directPlay = &session;
    // The local id matches table entry 0, so leaving a battle frees PlayerTable[0] and leaves
    // player 2 as the only one alive.
    testing::GameSession().sessionContext.localPlayerId = 1;
    GameLock()->NetPlayerTable[0].playerId = 1;
    GameLock()->NetPlayerTable[1].playerId = 2;
    GameLock()->PlayerTable[0].state = kStateAlive;
    GameLock()->PlayerTable[1].state = kStateAlive;
    AppSettings.ScreenMode = kScreenModeWindow;
    AppSettings.colorDepth = 8;
    // A value far from the clock's 777000, so a restarted step clock can be told from an untouched
    // one.
    AppSettings.stepClock = 5.0;
  }
  void TearDown() override {
    SetClockSource(nullptr);
    help.opener = nullptr;
    testing::ResetSharedState();
  }
  intptr_t Key(uint32_t vk) {
    return MainWindowProcedure(AppSettings, help, nullptr, WM_KEYDOWN, vk, 0);
  }
  // The first byte of a sent message is its kind; the empty check keeps data[0] from being read on
  // a message without bytes.
  bool SentExit() const {
    for (const auto& m : session.sent)
      if (!m.data.empty() && m.data[0] == kMsgExit) return true;
    return false;
  }

  uint32_t now = 777000;
  testing::FakeDirectPlay session;
  ::sorumedo::testing::ShellWatch errorWatch;
};

TEST_F(WindowProcedure, EscapeInBattleLeavesItTellsTheOthersAndGoesToTheEntryScene) {
  GameLock()->SceneCode = kSceneBattle;
  EXPECT_EQ(Key(VK_ESCAPE), 0);
  EXPECT_EQ(GameLock()->SceneCode, kSceneEntry);
  EXPECT_EQ(GameLock()->PlayerTable[0].state, kStateFree);
  EXPECT_TRUE(SentExit());
  EXPECT_DOUBLE_EQ(AppSettings.stepClock, 777000.0);
  // The game-end check ran: one player was left, so the battle is over for the group.
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
}

TEST_F(WindowProcedure, EscapeElsewhereOnlyRestartsTheEntrySceneAndQuittingIgnoresIt) {
  // Each row gives the scene before Escape, the scene after it and the step clock. The two
  // quitting scenes keep both their scene and the 5.0 set before the key; the others move to the
  // entry scene and take 777000.
  const struct {
    uint32_t scene;
    uint32_t after;
    double clock;
  } kCases[] = {
      {kSceneResults, kSceneEntry, 777000.0},     {kSceneEntry, kSceneEntry, 777000.0},
      {kSceneNetWait, kSceneEntry, 777000.0},     {kSceneWaitGameStart, kSceneEntry, 777000.0},
      {kSceneDisplayMake, kSceneEntry, 777000.0}, {kSceneQuit, kSceneQuit, 5.0},
      {kSceneDestroying, kSceneDestroying, 5.0},
  };
  for (const auto& c : kCases) {
    GameLock()->SceneCode = c.scene;
    AppSettings.stepClock = 5.0;
    GameLock()->PlayerTable[0].state = kStateAlive;
    Key(VK_ESCAPE);
    EXPECT_EQ(GameLock()->SceneCode, c.after) << c.scene;
    EXPECT_DOUBLE_EQ(AppSettings.stepClock, c.clock) << c.scene;
    EXPECT_EQ(GameLock()->PlayerTable[0].state, kStateAlive) << c.scene;
  }
  // The sent messages pile up over the whole loop, so one check at the end covers every row.
  EXPECT_FALSE(SentExit());
}

TEST_F(WindowProcedure, F9AndF12QuitOnceOtherKeysDoNothing) {
  for (uint32_t vk : {VK_F9, VK_F12}) {
    // Set again for each key: after F9 the scene is already kSceneQuit, and F12 would pass without
    // doing anything.
    GameLock()->SceneCode = kSceneBattle;
    Key(vk);
    EXPECT_EQ(GameLock()->SceneCode, kSceneQuit);
  }
  GameLock()->SceneCode = kSceneDestroying;
  Key(VK_F12);
  EXPECT_EQ(GameLock()->SceneCode, kSceneDestroying)
      << "a window being destroyed is not destroyed again";
  GameLock()->SceneCode = kSceneBattle;
  for (uint32_t vk : {0x41u, 0x20u, 0x0Du, 0x71u}) {
    Key(vk);
    EXPECT_EQ(GameLock()->SceneCode, kSceneBattle) << vk;
  }
}

std::string openedPage;
int openCalls = 0;
bool RecordOpen(const std::string& page) {
  ++openCalls;
  openedPage = page;
  return true;
}

// Keeps the same records as RecordOpen but answers false, which makes the window procedure show
// the box instead.
bool FailOpen(const std::string& page) {
  ++openCalls;
  openedPage = page;
  return false;
}

std::vector<std::pair<std::string, std::string>> boxes;
// The text is stored first and the caption second, so boxes[i].first is the message.
void RecordBox(const char* text, const char* caption) { boxes.emplace_back(text, caption); }

// A full-screen game window, as start-up makes it (the window mode's style noted, then the
// full-screen pop-up).
WindowHandle FullScreenWindow(WindowFrame& frame) {
  WindowCreateInfo info;
  info.title = "F1";
  WindowHandle window = CreateGameWindow(info);
  // Callers assert on the null; when a window is returned, they must destroy it themselves.
  if (window == nullptr) return nullptr;
  frame.Attach(window);
  frame.SetMode(640, 480, 1);
  return window;
}

// F1 opens the help; in full screen, where nothing opened over the game would be seen, the
// game first goes on in a window of its picture's size, and stays so.
TEST_F(WindowProcedure, F1OpensTheHelpAndAFullScreenGameLeavesFullScreenFirst) {
  openCalls = 0;
  help.opener = &RecordOpen;
  Key(VK_F1);
  EXPECT_EQ(openCalls, 1);

  WindowFrame frame;
  WindowHandle window = FullScreenWindow(frame);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(IsFullScreenWindow(window));
  AppSettings.ScreenMode = kScreenModeFull;
  // The first press takes the game out of full screen and the second finds it already in a window.
  // Each must open the help once, so the count goes from 1 to 2 and then 3.
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    MainWindowProcedure(AppSettings, help, window, WM_KEYDOWN, VK_F1, 0);
    EXPECT_EQ(openCalls, 1 + press);
    EXPECT_FALSE(IsFullScreenWindow(window));
    EXPECT_EQ(GetWindowLong(window, GWL_STYLE), kMainWindowStyle);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(GetClientSize(window, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
  }
  DestroyWindow(window);
}

// When no viewer can show the help, the player is told where it is, in a box (at once, or when
// a started viewer fails later), in full screen too: the game has left full screen for it.
TEST_F(WindowProcedure, F1WithoutAViewerTellsWhereTheHelpIs) {
  std::vector<std::string> reports;
  // The watch writes into a local vector, so it has to be stopped before this test returns.
  errorWatch.Start([&reports](const char* message, uint32_t) { reports.push_back(message); });
  SetMessageBoxObserver(&RecordBox);
  boxes.clear();
  openCalls = 0;
  help.opener = &FailOpen;

  Key(VK_F1);
  EXPECT_EQ(openCalls, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].second, kHelpCaption);
  EXPECT_EQ(boxes[0].first, HelpWhereText());
  EXPECT_NE(boxes[0].first.find("help/index.html"), std::string::npos) << boxes[0].first;
  // An opener that fails at once brings only the box; the late failure below brings the same box
  // and an error report too.
  EXPECT_TRUE(reports.empty());

  // A viewer that started but could not show the page (xdg-open without a browser).
  MainWindowProcedure(AppSettings, help, nullptr, kMsgHelpViewerFailed, 3, 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].first, HelpWhereText());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Failed Open Help");

  WindowFrame frame;
  WindowHandle window = FullScreenWindow(frame);
  ASSERT_NE(window, nullptr);
  AppSettings.ScreenMode = kScreenModeFull;
  reports.clear();
  MainWindowProcedure(AppSettings, help, window, WM_KEYDOWN, VK_F1, 0);
  EXPECT_FALSE(IsFullScreenWindow(window));
  // The count was 1 before this press, so the late failure message did not try the opener again.
  EXPECT_EQ(openCalls, 2);
  ASSERT_EQ(boxes.size(), 3u) << "the box, over the game that left full screen";
  EXPECT_EQ(boxes[2].first, HelpWhereText());
  EXPECT_TRUE(reports.empty());
  DestroyWindow(window);

  SetMessageBoxObserver(nullptr);
  errorWatch.Stop();
}

// F3 shows the invite code again: in the waiting room, on the host of an Internet session.
TEST_F(WindowProcedure, F3ShowsTheHostsInviteCodeInTheWaitingRoomOnly) {
  std::vector<std::string> shown;
  // Notes the title and the code, then presses OK, so the dialog closes without a user.
  SetDialogAutomation([&shown](DialogHandle top) {
    shown.push_back(DialogTitle(top) + " " + GetDialogItemText(top, session::kInviteCodeEditId));
    PressDialogOk(top);
  });
  GameLock()->SceneCode = kSceneEntry;
  Key(VK_F3);
  EXPECT_TRUE(shown.empty()) << "a member, or no Internet session: no code";

  IDirectPlay4A* host = nullptr;
  ASSERT_EQ(CreateDirectPlay(&host), DP_OK);
  const std::string connection = MakeConnectionData("internet", nullptr);
  ASSERT_EQ(host->InitializeConnection(connection.c_str(), 0), DP_OK);
  SessionDesc desc{};
  desc.size = 80;
  desc.application = applicationGuid;
  desc.sessionName = "f3";
  ASSERT_EQ(host->Open(&desc, DPOPEN_CREATE), DP_OK);
  testing::GameSession().directPlay = host;
  Key(VK_F3);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].substr(0, std::string(session::kInviteBoxTitle).size()),
            session::kInviteBoxTitle);
  // The title, one space and a code of 19 characters.
  EXPECT_EQ(shown[0].size(), std::string(session::kInviteBoxTitle).size() + 1 + 19) << shown[0];
  // The host session stays open, so the scene alone decides that no second dialog appears.
  GameLock()->SceneCode = kSceneBattle;
  Key(VK_F3);
  EXPECT_EQ(shown.size(), 1u) << "not during a battle";

  SetDialogAutomation(nullptr);
  // The fake goes back in before the host is released, so the shared session never points to a
  // released object.
  testing::GameSession().directPlay = &session;
  host->Close();
  host->Release();
}

TEST_F(WindowProcedure, F5CapturesTheBackSurfaceOnAnEightBitScreenOnly) {
  const auto dir = sorumedo::testing::TestRoot() / "capture";
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  // Captures land in the current directory, so the test moves to a folder of its own and returns
  // before checking the files.
  std::filesystem::current_path(dir);
  Surface* back = Surface::Create(640, 480, kFormat8);
  ASSERT_NE(back, nullptr);
  Surface* saved = TheDevices().display.BackSurface;
  TheDevices().display.BackSurface = back;
  // Two presses must give two files, sm1 and sm2, and not overwrite the first; the third, at 32
  // bits, must write none.
  Key(VK_F5);
  Key(VK_F5);
  AppSettings.colorDepth = 32;
  Key(VK_F5);
  // Put back before the test surface is released, so the display record does not keep a dangling
  // pointer.
  TheDevices().display.BackSurface = saved;
  back->Release();
  std::filesystem::current_path(previous);
  // 640 x 480 = 307200 pixel bytes, plus 256 palette entries of 4 bytes (1024) and 54 bytes of
  // bitmap headers, make 308278.
  EXPECT_EQ(std::filesystem::file_size(dir / "sm1.bmp"), 308278u);
  EXPECT_TRUE(std::filesystem::exists(dir / "sm2.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "sm3.bmp"));
}

TEST_F(WindowProcedure, ActivationSetsTheInactiveFlagAndEmptiesBothInputRecords) {
  const struct {
    uintptr_t wParam;
    // Only the low word of wParam decides. In the third row the whole value is not zero, but its
    // low word is WA_INACTIVE, so the flag must be 1; the 2 in the last row counts as active.
    uint32_t inactive;
  } kCases[] = {{WA_ACTIVE, 0}, {WA_INACTIVE, 1}, {WA_INACTIVE | (1u << 16), 1}, {2, 0}};
  for (const auto& c : kCases) {
    // Filled again for each row, so the zeros below come from that row's message, whether it
    // activates or deactivates.
    TheDevices().input.keyboardState.left = 1;
    TheDevices().input.keyboardState.space = 1;
    TheDevices().input.joystickState.trigB = 1;
    EXPECT_EQ(MainWindowProcedure(AppSettings, help, nullptr, WM_ACTIVATE, c.wParam, 0), 0);
    EXPECT_EQ(AppSettings.inactive, c.inactive) << c.wParam;
    EXPECT_EQ(TheDevices().input.keyboardState.left, 0u);
    EXPECT_EQ(TheDevices().input.keyboardState.space, 0u);
    EXPECT_EQ(TheDevices().input.joystickState.trigB, 0u);
  }
}

TEST_F(WindowProcedure, PaletteMessagesAndUnknownOnesAnswerZero) {
  EXPECT_EQ(MainWindowProcedure(AppSettings, help, nullptr, WM_QUERYNEWPALETTE, 0, 0), 0);
  EXPECT_EQ(MainWindowProcedure(AppSettings, help, nullptr, WM_PALETTECHANGED, 0, 0), 0);
  EXPECT_EQ(MainWindowProcedure(AppSettings, help, nullptr, WM_CREATE, 0, 0), 0);
  EXPECT_EQ(MainWindowProcedure(AppSettings, help, nullptr, WM_KEYUP, VK_ESCAPE, 0), 0);
}

}  // namespace
}  // namespace sorumedo
