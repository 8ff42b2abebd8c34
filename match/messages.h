// The game's own messages: byte layouts of every type, and the senders with their send modes
// (guaranteed, plain, queued) and failure reports.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "net/session_context.h"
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

constexpr uint32_t kPositionMessageSize = 7;  // PlayerInitData, MyPosition
constexpr uint32_t kMyBombMessageSize = 7;
constexpr uint32_t kPlayerIdMessageSize = 5;  // BombClash, CleanHit, Crashed

// Byte layouts. Decoders read data[0 .. size of the type - 1]; the caller checks the size.
// A position carries x and y (0..1023), character and facing (4 bits each), and
// the low bytes of state and life; the decoder writes exactly those fields and shownLife
// (= life), and leaves the rest of the record as it was.
void EncodePosition(uint8_t type, const PlayerRecord& record, uint8_t out[kPositionMessageSize]);
void DecodePosition(const uint8_t* data, PlayerRecord* record);
// A shot carries direction, character and x, y as signed 16-bit values; the decoder writes
// those four fields only.
void EncodeMyBomb(const BombRecord& bomb, uint8_t out[kMyBombMessageSize]);
void DecodeMyBomb(const uint8_t* data, BombRecord* bomb);
// BombClash, CleanHit and Crashed: the type and one player id, little-endian.
void EncodePlayerId(uint8_t type, DPID player, uint8_t out[kPlayerIdMessageSize]);
DPID DecodePlayerId(const uint8_t* data);

// The three ways of sending a built message through session.directPlay from the session's
// sessionContext.localPlayerId. Each returns 1
// when the message counts as sent and 0 otherwise; on failure, a non-null failureText is
// reported to ErrorLog with the failing call's result (0 when there is no session object).
// Guaranteed: Send to one player (or DPID_ALLPLAYERS) with DPSEND_GUARANTEED.
uint32_t SendGuaranteed(const Session& session, DPID to, const uint8_t* data, uint32_t size,
                        const char* failureText);
// Plain: Send to all players with no flags; may be lost or reordered.
uint32_t SendPlain(const Session& session, const uint8_t* data, uint32_t size,
                   const char* failureText);
// Queued: SendEx to all players, guaranteed and asynchronous at priority 60000. DPERR_PENDING
// counts as sent; any other answer is followed by a guaranteed Send to all, which decides.
uint32_t SendQueued(const Session& session, const uint8_t* data, uint32_t size,
                    const char* failureText);

// Senders, each through the session it is given. Those returning u32 give 1 on success and 0 on
// failure; every failure with a report text is reported to ErrorLog, and the caller goes on as if
// the message had gone.
uint32_t SendPlayerInitData(const Session& session, const PlayerRecord& record, DPID player);
// fromHostChange selects the report text of the host-change handler.
void SendIAmHost(const Session& session, bool fromHostChange = false);
void SendStartEntry(const Session& session);
// To all players, or to one when the host starts without a participant that did not answer.
void SendGameStart(const Session& session, DPID to = DPID_ALLPLAYERS);
void SendStartSync(const Session& session, DPID player);
void SendSelectMap(const Session& session, DPID host, int32_t map);
void SendExit(const Session& session);
uint32_t SendMyBomb(const Session& session, const BombRecord& bomb);
uint32_t SendBombClash(const Session& session, DPID player);
uint32_t SendCleanHit(const Session& session, DPID player);
uint32_t SendCrashed(const Session& session, DPID player);
void SendBattleEnd(const Session& session, DPID host);
uint32_t SendMyPosition(const Session& session, const PlayerRecord& record);

}  // namespace sorumedo
