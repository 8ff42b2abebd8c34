// The host's wait in scene 7 for every participant's StartSync, and the GameStart after it.
#include "match/net_wait.h"

#include "base/state.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/system/clock.h"

namespace sorumedo {

namespace {

bool Answered(const NetPlayerRecord& net) { return net.startSynced == 1; }

// The battle's participants are the ones that answered. One that did not is out of play here
// and stays out, whatever its own messages say, until the next start.
void TakeTheRoster(Match& match) {
  match.outOfBattle[0] = false;
  for (int slot = 1; slot < kSlotCount; ++slot) {
    const NetPlayerRecord& net = match.NetPlayerTable[slot];
    const bool leftOut = net.playerId != 0 && !Answered(net);
    match.outOfBattle[slot] = leftOut;
    if (leftOut) match.PlayerTable[slot].state = kStateFree;
  }
}

// GameStart goes to all when everybody answered (the usual case, one message), and otherwise to
// each participant that did, so that one left out does not enter the battle.
void SendTheStart(Match& match, const Session& session, bool anyLeftOut) {
  if (!anyLeftOut) {
    SendGameStart(session);
    return;
  }
  for (int slot = 1; slot < kSlotCount; ++slot) {
    const NetPlayerRecord& net = match.NetPlayerTable[slot];
    if (net.playerId != 0 && Answered(net)) SendGameStart(session, net.playerId);
  }
}

}  // namespace

void BeginNetWait(Match& match) { match.netWaitBegun = false; }

int32_t NetWaitMsLeft(const Match& match, uint32_t now) {
  if (!match.netWaitBegun) return -1;
  const uint32_t waited = now - match.netWaitSince;  // unsigned: right across the clock's wrap
  return waited >= kStartAnswerMs ? 0 : static_cast<int32_t>(kStartAnswerMs - waited);
}

void NetWait(const Session& session) {
  MatchLock locked = GameLock();
  Match& match = *locked;
  const uint32_t now = timeGetTime();
  if (!match.netWaitBegun) {
    match.netWaitBegun = true;
    match.netWaitSince = now;
  }
  match.NetPlayerTable[0].startSynced = 1;
  // An empty slot never holds the start back; an occupied one only until the bound runs out.
  const bool boundOver = NetWaitMsLeft(match, now) == 0;
  bool anyLeftOut = false;
  for (int slot = 1; slot < kSlotCount; ++slot) {
    const NetPlayerRecord& net = match.NetPlayerTable[slot];
    if (net.playerId == 0 || Answered(net)) continue;
    if (!boundOver) return;
    anyLeftOut = true;
  }

  match.netWaitBegun = false;
  TakeTheRoster(match);
  match.GroupData.phase = kPhaseBattle;
  if (session.sessionContext.isHost == 1) {
    SetGameGroupData(session, match, "Failed SetGroupData NetWait");
  }
  SendTheStart(match, session, anyLeftOut);  // reports "Failed SendGameStart" itself
  match.SceneCode = kSceneDisplayMake;
}

}  // namespace sorumedo
