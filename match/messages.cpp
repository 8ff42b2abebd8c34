// The game's messages: each one built byte for byte and sent in its own mode through the
// session object. A failure is reported and the caller goes on as if the message had gone.
#include "match/messages.h"

#include "base/error_log.h"
#include "net/session_context.h"

namespace sorumedo {
namespace {

// Asynchronous sending makes DirectPlay queue the message and return at once.
// DPSEND_NOSENDCOMPLETEMSG keeps it from posting a completion message to the receive queue for
// each one.
constexpr uint32_t kQueuedFlags = DPSEND_GUARANTEED | DPSEND_ASYNC | DPSEND_NOSENDCOMPLETEMSG;
constexpr uint32_t kQueuedPriority = 60000;
// Zero sets no time limit, so a queued message does not expire while it waits its turn.
constexpr uint32_t kQueuedTimeout = 0;

// Returns 0 so that a sender can report and give its failure result in one expression. With a null
// text the failure stays silent and shows only in that 0.
uint32_t Failed(const char* failureText, HRESULT result) {
  if (failureText != nullptr) ErrorLog(failureText, static_cast<uint32_t>(result));
  return 0;
}

// Drops the result of SendGuaranteed, so callers cannot see a failure; the report under
// failureText is its only trace.
void SendTypeOnly(const Session& session, uint8_t type, DPID to, const char* failureText) {
  const uint8_t data[1] = {type};
  SendGuaranteed(session, to, data, sizeof(data), failureText);
}

// Passes no failure text on, so a caller learns of a failure only from the returned 0.
uint32_t SendPlayerId(const Session& session, uint8_t type, DPID player) {
  uint8_t data[kPlayerIdMessageSize];
  EncodePlayerId(type, player, data);
  return SendQueued(session, data, sizeof(data), nullptr);
}

}  // namespace

// Sizes include the type byte. A 0 means the type is unknown, so test for it before comparing it
// with a received length. A new message type needs its case here as well as its encoder.
uint32_t MessageSize(uint8_t type) {
  switch (type) {
    case kMsgPlayerInitData:
    case kMsgMyPosition:
      return kPositionMessageSize;
    case kMsgMyBomb:
      return kMyBombMessageSize;
    case kMsgBombClash:
    case kMsgCleanHit:
    case kMsgCrashed:
      return kPlayerIdMessageSize;
    case kMsgStartEntry:
    case kMsgSelectCharacter:
    case kMsgPlayEntered:
    case kMsgPlayNotEntered:
    case kMsgSelectMap:
      return 2;
    case kMsgIAmHost:
    case kMsgGameStart:
    case kMsgStartSync:
    case kMsgCheckPlay:
    case kMsgCheckMap:
    case kMsgExit:
    case kMsgBattleEnd:
      return 1;
    default:
      return 0;
  }
}

// --- layouts --------------------------------------------------------------------------------

void EncodePosition(uint8_t type, const PlayerRecord& record, uint8_t out[kPositionMessageSize]) {
  // Only bits 8..9 of each coordinate travel in byte 2, so the unused bits stay zero.
  out[0] = type;
  // For x = 700 (0x2BC) and y = 300 (0x12C) the bytes are 0xBC, 0x12, 0x2C: byte 2 holds x's high
  // bits (2) in its low half and y's (1) in its high half. A coordinate outside 0..1023 wraps, so
  // 1030 arrives as 6.
  out[1] = static_cast<uint8_t>(record.x & 0xff);
  out[2] = static_cast<uint8_t>(((record.x >> 8) & 0x03) | (((record.y >> 8) & 0x03) << 4));
  out[3] = static_cast<uint8_t>(record.y & 0xff);
  // Four bits each, so a character or facing above 15 loses its upper bits: 16 would arrive as 0.
  out[4] = static_cast<uint8_t>((record.character & 0x0f) | ((record.facing & 0x0f) << 4));
  out[5] = static_cast<uint8_t>(record.state & 0xff);
  out[6] = static_cast<uint8_t>(record.life & 0xff);
}

void DecodePosition(const uint8_t* data, PlayerRecord* record) {
  record->x = data[1] + 256 * (data[2] & 0x0f);
  // The high half of byte 2 is masked but not shifted down, so it is already 16 times its value
  // and a factor of 16 completes the 256. With 0x12 and 0x2C that is 16 * 16 + 44 = 300.
  record->y = data[3] + 16 * (data[2] & 0xf0);
  record->character = data[4] & 0x0f;
  record->facing = data[4] >> 4;
  record->state = data[5];
  record->life = data[6];
  // Setting both lives alike makes the received value show at once, with no difference left for a
  // gauge to run down.
  record->shownLife = data[6];
}

void EncodeMyBomb(const BombRecord& bomb, uint8_t out[kMyBombMessageSize]) {
  // Going through uint16_t keeps the two's complement bits of a negative coordinate: -5 becomes
  // 0xFFFB and travels as 0xFB, 0xFF.
  const uint16_t x = static_cast<uint16_t>(bomb.x);
  const uint16_t y = static_cast<uint16_t>(bomb.y);
  out[0] = kMsgMyBomb;
  out[1] = static_cast<uint8_t>(bomb.direction & 0xff);
  out[2] = static_cast<uint8_t>(bomb.character & 0xff);
  out[3] = static_cast<uint8_t>(x & 0xff);
  out[4] = static_cast<uint8_t>(x >> 8);
  out[5] = static_cast<uint8_t>(y & 0xff);
  out[6] = static_cast<uint8_t>(y >> 8);
}

void DecodeMyBomb(const uint8_t* data, BombRecord* bomb) {
  bomb->direction = data[1];
  bomb->character = data[2];
  // The cast to int16_t brings the sign back, so 0xFFFB is -5 again; without it the shot would
  // land at 65531.
  bomb->x = static_cast<int16_t>(static_cast<uint16_t>(data[3] | (data[4] << 8)));
  bomb->y = static_cast<int16_t>(static_cast<uint16_t>(data[5] | (data[6] << 8)));
}

void EncodePlayerId(uint8_t type, DPID player, uint8_t out[kPlayerIdMessageSize]) {
  out[0] = type;
  // The lowest byte goes first, whatever the machine's byte order: 0x01020304 travels as 04 03 02
  // 01.
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(player >> (8 * i));
}

DPID DecodePlayerId(const uint8_t* data) {
  // Each byte is widened to DPID before its shift. Left as a promoted int, a top byte of 0x80 or
  // more would be shifted into the sign bit.
  return static_cast<DPID>(data[1]) | (static_cast<DPID>(data[2]) << 8) |
         (static_cast<DPID>(data[3]) << 16) | (static_cast<DPID>(data[4]) << 24);
}

// --- send modes ----------------------------------------------------------------------------

uint32_t SendGuaranteed(const Session& session, DPID to, const uint8_t* data, uint32_t size,
                        const char* failureText) {
  IDirectPlay4A* directPlay = session.directPlay;
  if (directPlay == nullptr) return Failed(failureText, 0);
  const HRESULT result =
      directPlay->Send(session.sessionContext.localPlayerId, to, DPSEND_GUARANTEED, data, size);
  // Only negative results are failures; DP_OK and other non-negative codes count as sent.
  return result < 0 ? Failed(failureText, result) : 1;
}

uint32_t SendPlain(const Session& session, const uint8_t* data, uint32_t size,
                   const char* failureText) {
  IDirectPlay4A* directPlay = session.directPlay;
  if (directPlay == nullptr) return Failed(failureText, 0);
  const HRESULT result =
      directPlay->Send(session.sessionContext.localPlayerId, DPID_ALLPLAYERS, 0, data, size);
  return result < 0 ? Failed(failureText, result) : 1;
}

uint32_t SendQueued(const Session& session, const uint8_t* data, uint32_t size,
                    const char* failureText) {
  IDirectPlay4A* directPlay = session.directPlay;
  if (directPlay == nullptr) return Failed(failureText, 0);
  const HRESULT queued =
      directPlay->SendEx(session.sessionContext.localPlayerId, DPID_ALLPLAYERS, kQueuedFlags, data,
                         size, kQueuedPriority, kQueuedTimeout, nullptr, nullptr);
  // DPERR_PENDING is the normal answer to an asynchronous send, yet it is a negative HRESULT, so
  // the `result < 0` test of the other modes would take it for a failure.
  if (queued == DPERR_PENDING) return 1;
  // The code SendEx returned is not reported; failureText appears only if this second send fails
  // too.
  return SendGuaranteed(session, DPID_ALLPLAYERS, data, size, failureText);
}

// --- the senders ---------------------------------------------------------------------------

uint32_t SendPlayerInitData(const Session& session, const PlayerRecord& record, DPID player) {
  if (player == 0) return 1;  // an empty slot: nobody to tell
  uint8_t data[kPositionMessageSize];
  // Shares its layout with MyPosition; the type byte alone tells the receiver which of the two it
  // has.
  EncodePosition(kMsgPlayerInitData, record, data);
  return SendGuaranteed(session, player, data, sizeof(data), "Failed SendPlayerInitData");
}

void SendIAmHost(const Session& session, bool fromHostChange) {
  SendTypeOnly(session, kMsgIAmHost, DPID_ALLPLAYERS,
               fromHostChange ? "Failed Send 'I am a NewHost'" : "Failed Send'I am a Host'");
}

void SendStartEntry(const Session& session) {
  const uint8_t data[2] = {kMsgStartEntry, 0};  // 0: start now
  SendGuaranteed(session, DPID_ALLPLAYERS, data, sizeof(data), "Failed SendStartEntry");
}

// The wait scene calls this once for everybody, or once per player that answered when someone is
// left out.
void SendGameStart(const Session& session, DPID to) {
  SendTypeOnly(session, kMsgGameStart, to, "Failed SendGameStart");
}

void SendStartSync(const Session& session, DPID player) {
  SendTypeOnly(session, kMsgStartSync, player, "Failed Send StartSync");
}

void SendSelectMap(const Session& session, DPID host, int32_t map) {
  // The map number travels in one byte, so only 0..255 arrives unchanged.
  const uint8_t data[2] = {kMsgSelectMap, static_cast<uint8_t>(map & 0xff)};
  SendGuaranteed(session, host, data, sizeof(data), "Failed SendSelectMap");
}

void SendExit(const Session& session) {
  const uint8_t data[1] = {kMsgExit};
  SendQueued(session, data, sizeof(data), "Failed SendMyBomb");
}

// A shot goes guaranteed, on a channel of its own: every program must see it to break the same
// trees and huts, and it must not wait behind (or hold up) the other guaranteed messages.
uint32_t SendMyBomb(const Session& session, const BombRecord& bomb) {
  uint8_t data[kMyBombMessageSize];
  EncodeMyBomb(bomb, data);
  // Calls Send directly because SendGuaranteed has no way to add DPSEND_OWNCHANNEL. Failures here
  // return 0 without a report.
  IDirectPlay4A* directPlay = session.directPlay;
  if (directPlay == nullptr) return 0;
  const HRESULT result =
      directPlay->Send(session.sessionContext.localPlayerId, DPID_ALLPLAYERS,
                       DPSEND_GUARANTEED | DPSEND_OWNCHANNEL, data, sizeof(data));
  return result < 0 ? 0 : 1;
}

// This and the next two senders differ in the type byte alone. They go to all players in queued
// mode, so a return of 1 can mean queued and not yet delivered.
uint32_t SendBombClash(const Session& session, DPID player) {
  return SendPlayerId(session, kMsgBombClash, player);
}
uint32_t SendCleanHit(const Session& session, DPID player) {
  return SendPlayerId(session, kMsgCleanHit, player);
}
uint32_t SendCrashed(const Session& session, DPID player) {
  return SendPlayerId(session, kMsgCrashed, player);
}

// Addressed to the host alone, unlike the hit messages above.
void SendBattleEnd(const Session& session, DPID host) {
  SendTypeOnly(session, kMsgBattleEnd, host, "Failed SendBattleEnd");
}

uint32_t SendMyPosition(const Session& session, const PlayerRecord& record) {
  uint8_t data[kPositionMessageSize];
  EncodePosition(kMsgMyPosition, record, data);
  // Each message carries the complete position and not a change, so a lost one is made up for by
  // the next that arrives.
  return SendPlain(session, data, sizeof(data), nullptr);
}

}  // namespace sorumedo
