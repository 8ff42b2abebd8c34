// The one interface upwards, end to end: the dispatcher hands the installed shell every scene it
// does not run itself, the session's drain hands its messages to the shell, which the game's
// routes to the match's handlers as the automation says, and the adapter hands the platform's
// loop wait and stops to whichever shell is installed when they come.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/game_hooks.h"
#include "base/game_shell.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "game/dispatcher.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/system/loop_wait.h"
#include "platform/system/window.h"
#include "support/fake_directplay.h"
#include "support/seat.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo::testing {
namespace {

constexpr DPID kLocal = 1;
constexpr DPID kAlice = 11;

// Records the scenes, the loop's questions and the stops; hands everything else on.
class LoopRecorder : public ShellOverlay {
 public:
  void RunScene(uint32_t sceneCode, Devices&, AppSettingsRecord&) override {
    scenes.push_back(sceneCode);
  }
  int32_t LoopWaitMs() override {
    ++waitsAsked;
    return waitAnswer;
  }
  void Stop(StopReason reason, int32_t detail) override { stops.emplace_back(reason, detail); }

  std::vector<uint32_t> scenes;
  int waitsAsked = 0;
  int32_t waitAnswer = 0;
  std::vector<std::pair<StopReason, int32_t>> stops;
};

TEST(GameShell, TheDispatcherHandsTheShellEverySceneButTheQuit) {
  ResetSharedState();
  const auto shell = std::make_shared<LoopRecorder>();
  ShellWatch watch(shell);
  AppSettingsRecord AppSettings;
  const std::vector<uint32_t> handed = {kSceneNetWait,       kSceneResults,    kSceneEntry,
                                        kSceneDisplayMake,   kSceneWaitGameStart,
                                        kSceneDestroying,    kSceneStartUp,    99};
  for (uint32_t code : handed) {
    GameLock()->SceneCode = code;
    SceneDispatch(TheDevices(), AppSettings);
  }
  GameLock()->SceneCode = kSceneQuit;
  SceneDispatch(TheDevices(), AppSettings);
  EXPECT_EQ(GameLock()->SceneCode, static_cast<uint32_t>(kSceneDestroying)) << "the quit is the dispatcher's";
  EXPECT_EQ(shell->scenes, handed);
  ResetSharedState();
}

// A StartEntry from a seated player, through the drain, with the game's shell routed each way.
TEST(GameHooks, TheSessionsMessagesAreHandledTracedOrDroppedAsTheAutomationRoutesThem) {
  struct Case {
    GameHooks::MessageRoute route;
    bool handled;
  };
  for (const Case& c : {Case{GameHooks::MessageRoute::kHandled, true},
                        Case{GameHooks::MessageRoute::kTraced, true},
                        Case{GameHooks::MessageRoute::kDropped, false}}) {
    SCOPED_TRACE(static_cast<int>(c.route));
    ResetSharedState();
    InstallGameHooks();
    TheGameHooks().RouteMessages(c.route);
    FakeDirectPlay session;
    testing::GameSession().directPlay = &session;
    testing::GameSession().sessionContext.localPlayerId = kLocal;
    GameLock()->SceneCode = kSceneEntry;
    Seat(0, kLocal, "me");
    Seat(1, kAlice, "alice");
    GameLock()->receivedStartMark = kStartMarkWaiting;
    session.incoming.push_back({kAlice, kLocal, {kMsgStartEntry, 1}});
    DrainMessages(testing::GameSession());
    EXPECT_TRUE(session.incoming.empty()) << "taken off the queue either way";
    EXPECT_EQ(GameLock()->receivedStartMark, c.handled ? 1u : static_cast<uint32_t>(kStartMarkWaiting));
    testing::GameSession().directPlay = nullptr;
  }
  InstallGameHooks();
  ResetSharedState();
}

// The platform's hooks ask the shell installed at the time of the question, not the one that was
// installed when they were handed over.
TEST(GameShell, TheLoopsWaitAndStopsReachTheShellInstalledWhenTheyCome) {
  HandMessageLoopToShell();
  const auto shell = std::make_shared<LoopRecorder>();
  ShellWatch watch(shell);
  shell->waitAnswer = 7;
  std::vector<int32_t> waits;
  SetIdleWaiter([&](int32_t ms) { waits.push_back(ms); });
  SetIdleWait(true);
  int calls = 0;
  RunMessageLoop([&] {
    if (++calls == 3) PostQuitMessage(0);
  });
  SetIdleWaiter({});
  EXPECT_GE(shell->waitsAsked, 2);
  EXPECT_EQ(waits, (std::vector<int32_t>{7, 7})) << "the third pass left the quit waiting";

  raise(SIGHUP);  // delivered to this thread before raise returns
  EXPECT_TRUE(TakeStopRequest());
  ASSERT_EQ(shell->stops.size(), 1u);
  EXPECT_EQ(shell->stops[0].first, StopReason::kSignal);
  EXPECT_EQ(shell->stops[0].second, SIGHUP);
}

}  // namespace
}  // namespace sorumedo::testing
