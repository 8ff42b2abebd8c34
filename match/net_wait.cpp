// The host's wait in scene 7 for every participant's StartSync, and the GameStart after it.
#include "match/net_wait.h"

#include "base/state.h"
#include "match/messages.h"
#include "net/session.h"
#include "net/session_context.h"

namespace sorumedo {

void NetWait() {
  NetPlayerTable[0].startSynced = 1;
  // An empty slot never holds the start back; there is no time-out for an occupied one.
  for (int slot = 1; slot < kSlotCount; ++slot) {
    const NetPlayerRecord& net = NetPlayerTable[slot];
    if (net.playerId != 0 && net.startSynced != 1) return;
  }

  GroupData.phase = kPhaseBattle;
  if (sessionContext.isHost == 1) {
    SetGameGroupData("Failed SetGroupData NetWait");
  }
  SendGameStart();  // reports "Failed SendGameStart" itself
  SceneCode = kSceneDisplayMake;
}

}  // namespace sorumedo
