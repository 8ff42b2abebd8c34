// The game's shell: the one object that answers every call the lower floors make upwards
// (base/game_shell.h), with the scenes of the match floor, the battle's sounds and messages,
// the receive thread's message handlers, the message loop's sleep and stop and the wake after
// network messages. Adding a scene or a message the lower floors hand upwards is a change
// here (and in GameShell, when the lower floor asks something new).
#pragma once

#include <atomic>
#include <cstdint>

#include "app/automation_state.h"
#include "app/battle_recording.h"
#include "app/help.h"
#include "app/launcher.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "base/game_shell.h"
#include "net/session_context.h"

namespace sorumedo {

class GameHooks final : public GameShell {
 public:
  // Who takes the session's messages: the match's handlers, the same wrapped by the trace and
  // the script's checks (app/trace.h), or nobody (after the automation stopped).
  enum class MessageRoute { kHandled, kTraced, kDropped };

  void RunScene(uint32_t sceneCode, Devices& devices, AppSettingsRecord& settings) override;

  void ShotSound() override;
  void BombSound() override;
  void SendMyBomb(const BombRecord& shot) override;
  void SendMyPosition(const PlayerRecord& local) override;
  void SendBombClash(uint32_t owner) override;
  void SendCleanHit(uint32_t shooter) override;
  void SendCrashed(uint32_t shooter) override;
  bool DecidesBattleEnd() override;  // the host does
  void ReportBattleEnd() override;
  void StepBegins(const Match& match, const StepInput& input) override;  // recording.Step

  void SystemMessage(Session& session, const void* block, uint32_t size, DPID from,
                     DPID to) override;
  void GameMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to) override;
  // Wakes the message loop when a message changed the scene or the scene does not step, once
  // the loop is the shell's (HookMainLoop).
  void MessagesHandled() override;

  // Records the line for the trace and the script's chat waits while they watch
  // (WatchChatLines).
  void ChatLinePosted(const char* line) override;

  int32_t LoopWaitMs() override;                         // MainLoopWaitMs (app/main_loop.h)
  void Stop(StopReason reason, int32_t detail) override;  // HandleStop (app/main_loop.h)

  void RouteMessages(MessageRoute route) { route_.store(route); }
  void WatchChatLines(bool on) { chatLinesWatched_.store(on); }
  // From now on the message loop sleeps and stops as this shell says, and the handled messages
  // wake it.
  void HookMainLoop();

  // The game's session: start-up connects it, the scenes and the battle send through it, the
  // teardown ends it. Its messages come back to SystemMessage and GameMessage with it.
  Session& session() { return session_; }

  // The program's settings for the run (AppSettings and IniSettings): WinMain hands them on by
  // reference from here, and the loop's sleep reads the step clock from them.
  GameSettings settings;
  // The tests' stand-in for the launcher dialog, set before WinMain runs (main thread); empty:
  // the launcher itself.
  Launcher launcher;
  // The help viewers F1 and the launcher's menu start (main thread).
  HelpViewers help;
  // The trace's and the script's state (app/automation.h), started and stopped with the
  // automation.
  AutomationState automation;
  // The recording of the battle that runs (app/battle_recording.h), under GameLock().
  BattleRecording recording;

  // What the program owns for its run back to its start values: the settings and the loop's
  // last scene (the session, the routes, observers and stand-ins are put back by their own).
  void Reset();

 private:
  void Record(Session& session, const Match& match, bool system, DPID from, DPID to,
              const void* block, uint32_t size);
  Session session_;
  // Under GameLock(): the main thread's sleep and the network thread's wake both read it.
  LoopWaitState loopWait_;
  std::atomic<MessageRoute> route_{MessageRoute::kHandled};
  std::atomic<bool> loopHooked_{false};
  std::atomic<bool> chatLinesWatched_{false};
};

// The program's one GameHooks, with the game's session; made on first use.
GameHooks& TheGameHooks();

// Installs TheGameHooks as the shell (again), its messages handled by the match's handlers;
// run before the message loop and the session start. A test puts the game's wiring back with it.
void InstallGameHooks();

// Hands the message loop's sleep and stop to the installed shell, catches the stop signals and
// lets TheGameHooks wake the loop after handled messages (GameHooks::HookMainLoop).
void InstallMainLoopHooks();

// The battle's game-end report: the host writes the group data, the others tell the host.
void ReportBattleEnd(const Session& session);

}  // namespace sorumedo
