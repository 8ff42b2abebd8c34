// The one interface through which the lower floors call upwards. Each lower piece asks the
// shell (the program's top floor, or a test) for what it cannot know itself: the dispatcher
// for the scenes above the battle, the battle for its sounds and messages, the receive thread
// for the message handlers, the message loop for its sleep and its stop, the chat line and the
// error log for who else sees each line and each report. The shell derives from GameShell,
// overrides what it answers and is installed as one object (InstallGameShell); what it does not
// override does what the lower piece does on its own (nothing, or as said below). The game's
// own shell is GameHooks (app/game_hooks.h): a new scene is one case there; a new thing a lower
// floor asks (a message the battle sends) is one member here, filled there.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/session/directplay.h"
#include "platform/system/loop_wait.h"

namespace sorumedo {

struct AppSettingsRecord;
struct BombRecord;
class Devices;
class Match;
struct StepInput;
struct PlayerRecord;
struct Session;

// The battle picture's drawing calls, in the order they are made (GameShell::BattleDrawn).
enum class BattleDraw {
  kMap,
  kShots,
  kCharacters,
  kLifeGage,
  kChatLine,
  kObserverPanel,
  kPresent,
};

struct BattleDrawCall {
  BattleDraw what;
  int32_t viewX;  // the map's view corner for kMap, 0 otherwise
  int32_t viewY;
};

class GameShell {
 public:
  virtual ~GameShell() = default;

  // --- the scenes (game/dispatcher.cpp: main thread, under GameLock()) ---------------------
  // One call of a scene the dispatcher does not run itself (it runs 1, the quit, and 41, the
  // battle frame): any other SceneCode comes here, with the devices and the app's settings
  // record the dispatcher was handed. Unknown codes do nothing.
  virtual void RunScene(uint32_t sceneCode, Devices& devices, AppSettingsRecord& settings);

  // --- the battle (game/: under GameLock(); ReportBattleEnd also from the receive thread) ---
  virtual void ShotSound() {}  // a shot meets a wall, a shot or a player
  virtual void BombSound() {}  // the local player is destroyed
  virtual void SendMyBomb(const BombRecord& shot);
  virtual void SendMyPosition(const PlayerRecord& local);
  virtual void SendBombClash(uint32_t owner);  // owner of the shot ours met
  virtual void SendCleanHit(uint32_t shooter);
  virtual void SendCrashed(uint32_t shooter);
  // Whether this program decides when a battle ends (the host); on its own it does, as a
  // battle with nobody else to ask.
  virtual bool DecidesBattleEnd() { return true; }
  // At most one participant is left: the host writes the group data, the others tell the host.
  virtual void ReportBattleEnd() {}
  // Just before each battle step and each results step, with the input it runs with (the
  // results step reads none: an empty one); the recording of the battle. Main thread.
  virtual void StepBegins(const Match&, const StepInput&) {}
  // Each drawing call of the battle picture, just before it is made (what the tests watch of
  // the picture); on its own nothing. Main thread.
  virtual void BattleDrawn(const BattleDrawCall&) {}

  // --- the session (net/session.cpp: the receive thread, or the network thread) -----------
  // The handlers of one system message (from 0) and one player message, with the session they
  // came from; on their own the messages are taken off the queue and dropped.
  virtual void SystemMessage(Session& session, const void* block, uint32_t size, DPID from,
                             DPID to);
  virtual void GameMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to);
  // After a drain that handed at least one message over, on the thread that drained.
  virtual void MessagesHandled() {}

  // --- the message loop (platform/system, through HandMessageLoopToShell) -----------------
  // How long the loop may sleep after a scene call, in ms (kWaitForever: until something
  // happens); on its own the loop never sleeps.
  virtual int32_t LoopWaitMs() { return 0; }
  // What a termination signal, a lost window or a lost display does (loop_wait.h says on which
  // thread); on its own nothing, and a lost display ends the process with code 1.
  virtual void Stop(StopReason reason, int32_t detail);

  // --- the chat line (base/state.cpp: the writing thread, GameLock() held when the writer
  // holds it) -------------------------------------------------------------------------------
  // Each line PostChatLine writes, just after it was written.
  virtual void ChatLinePosted(const char* line);

  // --- the error log (base/error_log.cpp: any thread, outside the log's lock) -------------
  // Sees each report as it is made (a null message as ""); may report itself.
  virtual void ErrorReported(const char* message, uint32_t number);
};

// Makes shell the one the lower floors ask from now on (nullptr: one that answers nothing);
// returns the one it replaces. Safe from any thread: a call already begun on the old shell
// keeps it alive until it returns.
std::shared_ptr<GameShell> InstallGameShell(std::shared_ptr<GameShell> shell);

// The installed shell, never null; hold it for the call only.
std::shared_ptr<GameShell> CurrentShell();

// The adapter between the message loop's own hooks (platform/system) and the installed shell:
// from now on the loop asks the shell how long it may sleep (SetLoopWaitProvider), and hands it
// every stop, SIGTERM, SIGINT and SIGHUP caught from now on (SetStopHandler). The first half
// alone: HandLoopWaitToShell.
void HandMessageLoopToShell();
void HandLoopWaitToShell();

// Installs shell while it lives and puts back the one it replaced (a test's own shell).
class ScopedGameShell {
 public:
  explicit ScopedGameShell(std::shared_ptr<GameShell> shell)
      : previous_(InstallGameShell(std::move(shell))) {}
  ~ScopedGameShell() { InstallGameShell(std::move(previous_)); }
  ScopedGameShell(const ScopedGameShell&) = delete;
  ScopedGameShell& operator=(const ScopedGameShell&) = delete;

 private:
  std::shared_ptr<GameShell> previous_;
};

}  // namespace sorumedo
