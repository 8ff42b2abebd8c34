// The game's own messages: byte layouts of every type, and the senders with their send modes
// (guaranteed, plain, queued) and failure reports.
#pragma once

#include <cstdint>

#include "game/state.h"
#include "platform/session/directplay.h"

namespace sorumedo {

enum MessageType : uint8_t {
  kMsgPlayerInitData = 1,
  kMsgIAmHost = 2,
  kMsgStartEntry = 3,
  kMsgGameStart = 4,
  kMsgStartSync = 5,
  kMsgCheckPlay = 6,
  kMsgCheckMap = 7,
  kMsgSelectCharacter = 8,
  kMsgPlayEntered = 9,
  kMsgPlayNotEntered = 10,
  kMsgSelectMap = 11,
  kMsgExit = 13,
  kMsgMyBomb = 14,
  kMsgBombClash = 15,
  kMsgCleanHit = 16,
  kMsgCrashed = 17,
  kMsgBattleEnd = 20,
  kMsgMyPosition = 21,
};

// Fixed size of a message type; 0 for a type this game neither sends nor accepts.
uint32_t MessageSize(uint8_t type);

// Senders. Those returning u32 give 1 on success and 0 on failure; every failure with a
// report text is reported to ErrorLog, and the caller goes on as if the message had gone.
uint32_t SendPlayerInitData(const PlayerRecord& record, DPID player);
// fromHostChange selects the report text of the host-change handler.
void SendIAmHost(bool fromHostChange = false);
void SendStartEntry();
void SendGameStart();
void SendStartSync(DPID player);
void SendSelectMap(int32_t map);
void SendExit();
uint32_t SendMyBomb(const BombRecord& bomb);
uint32_t SendBombClash(DPID player);
uint32_t SendCleanHit(DPID player);
uint32_t SendCrashed(DPID player);
void SendBattleEnd();
uint32_t SendMyPosition(const PlayerRecord& record);

}  // namespace sorumedo
