#include "replay/playback.h"

#include <utility>

#include "dxctrl/devices.h"
#include "dxctrl/sound.h"
#include "game/battle_frame.h"
#include "game/bombs.h"
#include "match/handlers.h"
#include "match/results_scene.h"
#include "replay/snapshot.h"

namespace sorumedo {

// The session of a playback: it takes every send and answers every question with nothing, so
// that a handler that replies, or writes the group data, does what it does without a session
// and reports no failure.
class SilentSession final : public IDirectPlay4A {
 public:
  ~SilentSession() override = default;
  uint32_t Release() override { return 0; }  // owned by the playback
  HRESULT AddPlayerToGroup(DPID, DPID) override { return DP_OK; }
  HRESULT Close() override { return DP_OK; }
  HRESULT CreateGroup(DPID*, const PlayerName*, const void*, uint32_t, uint32_t) override {
    return DPERR_GENERIC;
  }
  HRESULT CreatePlayer(DPID*, const PlayerName*, Event*, const void*, uint32_t,
                       uint32_t) override {
    return DPERR_GENERIC;
  }
  HRESULT DestroyPlayer(DPID) override { return DP_OK; }
  HRESULT EnumGroups(const Guid*, EnumPlayersCallback, void*, uint32_t) override { return DP_OK; }
  HRESULT EnumPlayers(const Guid*, EnumPlayersCallback, void*, uint32_t) override {
    return DP_OK;
  }
  HRESULT EnumSessions(const SessionDesc*, uint32_t, EnumSessionsCallback, void*,
                       uint32_t) override {
    return DP_OK;
  }
  HRESULT GetGroupData(DPID, void*, uint32_t*, uint32_t) override { return DPERR_GENERIC; }
  HRESULT GetPlayerData(DPID, void*, uint32_t*, uint32_t) override { return DPERR_GENERIC; }
  HRESULT Open(const SessionDesc*, uint32_t) override { return DPERR_GENERIC; }
  HRESULT Receive(DPID*, DPID*, uint32_t, void*, uint32_t*) override { return DPERR_GENERIC; }
  HRESULT Send(DPID, DPID, uint32_t, const void*, uint32_t) override { return DP_OK; }
  HRESULT SetGroupData(DPID, const void*, uint32_t, uint32_t) override { return DP_OK; }
  HRESULT SetPlayerData(DPID, const void*, uint32_t, uint32_t) override { return DP_OK; }
  HRESULT EnumConnections(const Guid*, EnumConnectionsCallback, void*, uint32_t) override {
    return DP_OK;
  }
  HRESULT InitializeConnection(const void*, uint32_t) override { return DP_OK; }
  HRESULT SendEx(DPID, DPID, uint32_t, const void*, uint32_t, uint32_t, uint32_t, void*,
                 uint32_t*) override {
    return DP_OK;
  }
  // The host the recording says the session named for the messages that follow; unknown before
  // the first such word (an older recording has none: the handlers fall back on the match's own).
  bool HostForTheHandlers(DPID* host) override {
    if (!hostKnown_) return false;
    *host = host_;
    return true;
  }
  void SetHost(bool known, DPID host) {
    hostKnown_ = known;
    host_ = host;
  }

 private:
  bool hostKnown_ = false;
  DPID host_ = 0;
};

// The battle's part of the shell during a playback: its sounds play (unless seeking), its
// messages go nowhere, and whether this program ends the battle is what the recording program's
// host flag says. The loop's wait and stop and the error reports go on to the shell it covers.
class PlaybackShell final : public GameShell {
 public:
  PlaybackShell(std::shared_ptr<GameShell> next, const SessionContext& context)
      : next_(std::move(next)), context_(context) {}

  void RunScene(uint32_t sceneCode, Devices& devices, AppSettingsRecord& settings) override {
    next_->RunScene(sceneCode, devices, settings);
  }
  void ShotSound() override {
    if (sound_) TheDevices().sound.PlayShotSound();
  }
  void BombSound() override {
    if (sound_) TheDevices().sound.PlayBombSound();
  }
  void SendMyBomb(const BombRecord&) override {}
  void SendMyPosition(const PlayerRecord&) override {}
  void SendBombClash(uint32_t) override {}
  void SendCleanHit(uint32_t) override {}
  void SendCrashed(uint32_t) override {}
  bool DecidesBattleEnd() override { return context_.isHost == 1; }
  void ReportBattleEnd() override {}
  void SystemMessage(Session&, const void*, uint32_t, DPID, DPID) override {}
  void GameMessage(Session&, const void*, uint32_t, DPID, DPID) override {}
  int32_t LoopWaitMs() override { return loopWait_ ? loopWait_() : next_->LoopWaitMs(); }
  void Stop(StopReason reason, int32_t detail) override { next_->Stop(reason, detail); }
  // A chat line written while the playback runs unseen (its start's scan, a seek) is not shown,
  // and so not told on either: the trace and a script's chat waits see the ones shown.
  void ChatLinePosted(const char* line) override {
    if (!quiet_) next_->ChatLinePosted(line);
  }
  void ErrorReported(const char* message, uint32_t number) override {
    next_->ErrorReported(message, number);
  }

  void SetSound(bool on) { sound_ = on; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  void SetLoopWait(std::function<int32_t()> wait) { loopWait_ = std::move(wait); }

 private:
  std::function<int32_t()> loopWait_;
  std::shared_ptr<GameShell> next_;
  const SessionContext& context_;
  bool sound_ = true;
  bool quiet_ = false;
};

ReplayPlayback::ReplayPlayback(Replay replay)
    : replay_(std::move(replay)), silent_(std::make_unique<SilentSession>()) {
  session_.directPlay = silent_.get();
  shell_ = std::make_shared<PlaybackShell>(CurrentShell(), session_.sessionContext);
  previousShell_ = InstallGameShell(shell_);
}

ReplayPlayback::~ReplayPlayback() {
  InstallGameShell(std::move(previousShell_));
  session_.directPlay = nullptr;
}

void ReplayPlayback::SetLoopWait(std::function<int32_t()> wait) {
  shell_->SetLoopWait(std::move(wait));
}

void ReplayPlayback::SetSound(bool on) {
  sound_ = on;
  shell_->SetSound(on);
}

void ReplayPlayback::Quietly(const std::function<void()>& run) {
  // The handlers' own sounds go through the sound's copy of the setting.
  const uint32_t useSE = TheDevices().sound.UseSE;
  const bool sound = sound_;
  TheDevices().sound.UseSE = 0;
  shell_->SetSound(false);
  const bool quiet = quiet_;
  quiet_ = true;
  shell_->SetQuiet(true);
  run();
  quiet_ = quiet;
  shell_->SetQuiet(quiet);
  shell_->SetSound(sound);
  TheDevices().sound.UseSE = useSE;
}

bool ReplayPlayback::ApplyKeyframe(Match& match, size_t index) {
  if (index >= replay_.keyframes.size()) return false;
  if (!ApplySnapshot(replay_.keyframes[index], match, session_.sessionContext)) return false;
  step_ = replay_.keyframes[index].step;
  event_ = replay_.keyframeEvent[index];
  nextKey_ = index + 1;
  // The session's host as the last word before the keyframe said it.
  silent_->SetHost(false, 0);
  for (size_t e = event_; e-- > 0;) {
    if (replay_.events[e].kind == ReplayEvent::Kind::kSessionHost) {
      silent_->SetHost(true, replay_.events[e].from);
      break;
    }
  }
  return true;
}

bool ReplayPlayback::Start(Match& match) {
  marks_.clear();
  disagreement_.clear();
  if (!ApplyKeyframe(match, 0)) return false;
  Quietly([&] {
    struct Seen {
      int32_t life;
      int32_t state;
    };
    Seen before[kSlotCount];
    while (!AtEnd()) {
      for (int slot = 0; slot < kSlotCount; ++slot)
        before[slot] = {match.PlayerTable[slot].life, match.PlayerTable[slot].state};
      Forward(match);
      for (int slot = 0; slot < kSlotCount; ++slot) {
        const PlayerRecord& now = match.PlayerTable[slot];
        const bool died = before[slot].state == kStateAlive && now.state != kStateAlive;
        const bool hit = now.life < before[slot].life;
        if (died || hit) marks_.push_back(ReplayMark{step_, died, slot});
      }
    }
  });
  return ApplyKeyframe(match, 0);
}

void ReplayPlayback::CheckKeyframe(Match& match) {
  while (nextKey_ < replay_.keyframes.size() && replay_.keyframeEvent[nextKey_] <= event_) {
    const BattleSnapshot& recorded = replay_.keyframes[nextKey_];
    const char* differs = nullptr;
    if (!SameBattle(recorded, TakeSnapshot(match, session_.sessionContext, step_), &differs)) {
      if (disagreement_.empty()) {
        disagreement_ = differs;
        disagreementStep_ = step_;
      }
      // From here on the recording's own state: the picture is right again at once.
      ApplySnapshot(recorded, match, session_.sessionContext);
    }
    ++nextKey_;
  }
}

void ReplayPlayback::RunEvent(Match& match, const ReplayEvent& event) {
  switch (event.kind) {
    case ReplayEvent::Kind::kGameMessage:
      HandleGameMessage(session_, event.bytes.data(), static_cast<uint32_t>(event.bytes.size()),
                        event.from, event.to);
      break;
    case ReplayEvent::Kind::kSystemMessage:
      HandleSystemMessage(session_, event.bytes.data(),
                          static_cast<uint32_t>(event.bytes.size()), event.from, event.to);
      break;
    case ReplayEvent::Kind::kSessionHost:
      silent_->SetHost(true, event.from);
      return;  // nothing the player sees changed
    case ReplayEvent::Kind::kStep:
      if (match.SceneCode == kSceneBattle) {
        BattleStep(match, event.input);
      } else if (match.SceneCode == kSceneResults) {
        ResultsStep(match);
      }
      ++step_;
      break;
  }
  if (observer_ && !quiet_) observer_(match);
}

bool ReplayPlayback::Forward(Match& match) {
  if (AtEnd()) return false;
  while (!AtEnd()) {
    CheckKeyframe(match);
    const ReplayEvent& event = replay_.events[event_++];
    RunEvent(match, event);
    if (event.kind == ReplayEvent::Kind::kStep) break;
  }
  // Messages after the last step (a recording ended in order) act at the end.
  if (step_ == replay_.steps) {
    while (!AtEnd()) RunEvent(match, replay_.events[event_++]);
  }
  return true;
}

void ReplayPlayback::SeekTo(Match& match, uint32_t step) {
  if (step > replay_.steps) step = replay_.steps;
  if (step == step_ && !(step == 0 && event_ != replay_.keyframeEvent[0])) return;
  // The last keyframe before the asked position: it was taken after the messages that follow
  // the step before it, which a straight run shows only on its next step.
  size_t key = 0;
  for (size_t k = 1; k < replay_.keyframes.size(); ++k) {
    if (replay_.keyframes[k].step < step) key = k;
  }
  Quietly([&] {
    if (!(step > step_ && replay_.keyframes[key].step <= step_)) ApplyKeyframe(match, key);
    while (step_ < step && Forward(match)) {
    }
  });
  if (observer_) observer_(match);
}

}  // namespace sorumedo
