// Senders until the message layer lands: nothing goes out, every send counts as done.
#include "match/messages.h"

namespace sorumedo {

uint32_t MessageSize(uint8_t) { return 0; }
uint32_t SendPlayerInitData(const PlayerRecord&, DPID) { return 1; }
void SendIAmHost(bool) {}
void SendStartEntry() {}
void SendGameStart() {}
void SendStartSync(DPID) {}
void SendSelectMap(int32_t) {}
void SendExit() {}
uint32_t SendMyBomb(const BombRecord&) { return 1; }
uint32_t SendBombClash(DPID) { return 1; }
uint32_t SendCleanHit(DPID) { return 1; }
uint32_t SendCrashed(DPID) { return 1; }
void SendBattleEnd() {}
uint32_t SendMyPosition(const PlayerRecord&) { return 1; }

}  // namespace sorumedo
