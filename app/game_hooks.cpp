#include "app/game_hooks.h"

#include <memory>

#include "app/main_loop.h"
#include "app/trace.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/sound.h"
#include "match/battle_start.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "match/scenes.h"
#include "net/session.h"
#include "net/session_context.h"

namespace sorumedo {
namespace {

// Process-wide: the one shell, made once and never destroyed: the receive and network threads
// may still ask it while the process ends.
std::shared_ptr<GameHooks>& TheGameHooksPointer() {
  static auto* hooks = new std::shared_ptr<GameHooks>(std::make_shared<GameHooks>());
  return *hooks;
}

}  // namespace

void ReportBattleEnd(const Session& session) {
  MatchLock match = GameLock();  // GameEndCheck, which asks for this, holds it already
  if (session.sessionContext.isHost == 1) {
    SetGameGroupData(session, *match, "Failed SetGruopData GameEnd");
  } else {
    SendBattleEnd(session, match->hostId);  // reports "Failed SendBattleEnd" itself
  }
}

// --- the scenes ------------------------------------------------------------------------------

void GameHooks::RunScene(uint32_t sceneCode, Devices& devices, AppSettingsRecord& settings) {
  // The dispatcher holds the game lock through the call. Any scene but the results means the
  // battle recorded (if any) was left: the waiting room, the host's wait, another start.
  if (sceneCode != kSceneResults) recording.BattleLeft();
  switch (sceneCode) {
    case kSceneNetWait:
      NetWait(session_);  // the host's wait reads no device
      return;
    case kSceneResults:
      ResultsScene(devices, settings);
      return;
    case kSceneEntry:
      EntryScene(devices, settings, session_);
      return;
    case kSceneDisplayMake:
      DisplayMake(devices, settings, session_);
      // The battle begins from here: its first step is the recording's first.
      if (GameLock()->SceneCode == kSceneBattle) {
        recording.BattleBegins(*GameLock(), session_.sessionContext);
      }
      return;
    default:
      return;
  }
}

// --- the battle ------------------------------------------------------------------------------

void GameHooks::ShotSound() { TheDevices().sound.PlayShotSound(); }
void GameHooks::BombSound() { TheDevices().sound.PlayBombSound(); }
void GameHooks::SendMyBomb(const BombRecord& shot) { sorumedo::SendMyBomb(session_, shot); }
void GameHooks::SendMyPosition(const PlayerRecord& local) {
  sorumedo::SendMyPosition(session_, local);
}
void GameHooks::SendBombClash(uint32_t owner) { sorumedo::SendBombClash(session_, owner); }
void GameHooks::SendCleanHit(uint32_t shooter) { sorumedo::SendCleanHit(session_, shooter); }
void GameHooks::SendCrashed(uint32_t shooter) { sorumedo::SendCrashed(session_, shooter); }
bool GameHooks::DecidesBattleEnd() { return session_.sessionContext.isHost == 1; }
void GameHooks::ReportBattleEnd() { sorumedo::ReportBattleEnd(session_); }

// --- the session -----------------------------------------------------------------------------

void GameHooks::StepBegins(const Match& match, const StepInput& input) {
  recording.Step(match, session_.sessionContext, input);
}

// A message goes into the recording with the host the session names for it, which the handlers
// ask (a playback's session answers them with it).
void GameHooks::Record(Session& session, const Match& match, bool system, DPID from, DPID to,
                       const void* block, uint32_t size) {
  DPID host = 0;
  const bool known = session.directPlay != nullptr && GetSessionHost(session.directPlay, &host);
  recording.Message(match, system, from, to, block, size, known ? &host : nullptr);
}

// A message is recorded just before its handler takes it, under the one hold of the game lock
// that the handler's own takes again: between the same two steps as it is handled.
void GameHooks::SystemMessage(Session& session, const void* block, uint32_t size, DPID from,
                              DPID to) {
  MatchLock locked = GameLock();
  if (route_.load() != MessageRoute::kDropped) Record(session, *locked, true, from, to, block, size);
  switch (route_.load()) {
    case MessageRoute::kHandled:
      HandleSystemMessage(session, block, size, from, to);
      return;
    case MessageRoute::kTraced:
      TracedSystemMessage(session, block, size, from, to);
      return;
    case MessageRoute::kDropped:
      return;
  }
}

void GameHooks::GameMessage(Session& session, const void* block, uint32_t size, DPID from,
                            DPID to) {
  MatchLock locked = GameLock();
  if (route_.load() != MessageRoute::kDropped) Record(session, *locked, false, from, to, block, size);
  switch (route_.load()) {
    case MessageRoute::kHandled:
      HandleGameMessage(session, block, size, from, to);
      return;
    case MessageRoute::kTraced:
      TracedGameMessage(session, block, size, from, to);
      return;
    case MessageRoute::kDropped:
      return;
  }
}

void GameHooks::MessagesHandled() {
  if (loopHooked_.load()) WakeLoopAfterMessages(loopWait_);
}

void GameHooks::ChatLinePosted(const char* line) {
  if (chatLinesWatched_.load()) RecordChatLine(line);
}

// --- the message loop ------------------------------------------------------------------------

int32_t GameHooks::LoopWaitMs() { return MainLoopWaitMs(loopWait_, settings.AppSettings); }

void GameHooks::Stop(StopReason reason, int32_t detail) { HandleStop(session_, reason, detail); }

void GameHooks::Reset() {
  settings.Reset();
  MatchLock locked = GameLock();  // the loop's last scene is kept under the lock
  loopWait_ = LoopWaitState{};
  recording.Reset();
}

void GameHooks::HookMainLoop() {
  loopHooked_.store(true);
  HandMessageLoopToShell();
}

// --- installing ------------------------------------------------------------------------------

GameHooks& TheGameHooks() { return *TheGameHooksPointer(); }

void InstallGameHooks() {
  TheGameHooks().RouteMessages(GameHooks::MessageRoute::kHandled);
  InstallGameShell(TheGameHooksPointer());
}

void InstallMainLoopHooks() { TheGameHooks().HookMainLoop(); }

}  // namespace sorumedo
