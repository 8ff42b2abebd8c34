// What arrives from the session. The receive thread hands every system message block and every
// game message here; each call holds the game lock for its whole run. Blocks are checked for
// size before anything is read from them, and a game message from a player without a slot
// changes nothing (PlayerInitData and the CheckPlay / CheckMap questions excepted).
#include "match/handlers.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/sound.h"
#include "game/bombs.h"
#include "match/entry_scene.h"
#include "match/messages.h"

namespace sorumedo {

bool BattleRunsHere(const Match& match) {
  return match.SceneCode == kSceneBattle || match.SceneCode == kSceneDisplayMake;
}

namespace {

// Characters are rows 0..14 of the character sheet. Another program's number outside them would
// be drawn from outside the sheet on every picture, so it is not taken: the previous one stays.
constexpr uint32_t kCharacters = 15;
bool IsCharacter(uint32_t value) { return value < kCharacters; }

// What another program said outside the game's range is not taken. It is reported once per
// sender: a program that sends such values sends them many times a second.
void ReportOutOfRange(Match& match, DPID from, const char* what, int32_t value) {
  for (const DPID reported : match.outOfRangeSenders) {
    if (reported == from) return;
  }
  match.outOfRangeSenders[match.outOfRangeSendersNext] = from;
  match.outOfRangeSendersNext = (match.outOfRangeSendersNext + 1) % kSlotCount;
  char message[96];
  std::snprintf(message, sizeof(message), "Dropped %s out of range from player %u", what,
                static_cast<unsigned>(from));
  ErrorLog(message, static_cast<uint32_t>(value));
}

// One field of a position: taken when it lies in lowest..highest, else the record keeps the
// value it had.
void TakeField(Match& match, DPID from, const char* what, int32_t arrived, int32_t lowest,
               int32_t highest, int32_t* field) {
  if (arrived >= lowest && arrived <= highest) {
    *field = arrived;
  } else {
    ReportOutOfRange(match, from, what, arrived);
  }
}

// A position takes each value that lies in the game's range: a body inside the world, a facing
// of the four, a character of the sheet, a state from out of play to in play and life up to the
// start's. Any other value keeps what the record had (a facing of 4 or more would be drawn
// from outside the character sheet on every picture).
void TakePosition(Match& match, DPID from, const uint8_t* data, PlayerRecord* record) {
  PlayerRecord arrived = *record;
  DecodePosition(data, &arrived);
  TakeField(match, from, "position x", arrived.x, 0, kMaxPlayerCoord, &record->x);
  TakeField(match, from, "position y", arrived.y, 0, kMaxPlayerCoord, &record->y);
  TakeField(match, from, "character", arrived.character, 0, static_cast<int32_t>(kCharacters) - 1,
            &record->character);
  TakeField(match, from, "facing", arrived.facing, 0, 3, &record->facing);
  TakeField(match, from, "state", arrived.state, kStateFree, kStateAlive, &record->state);
  TakeField(match, from, "life", arrived.life, 0, kStartLife, &record->life);
  record->shownLife = record->life;
}

constexpr int32_t kMapCount = 15;  // map numbers 0..14

const char* NameOf(const Match& match, int slot) {
  const char* name = match.NetPlayerTable[slot].name;
  return name != nullptr ? name : "";
}

// The slot of a player id among slots first..7, or -1. Id 0 marks an empty slot and matches
// nothing.
int FindSlot(const Match& match, DPID id, int first) {
  if (id == 0) return -1;
  for (int slot = first; slot < kSlotCount; ++slot) {
    if (match.NetPlayerTable[slot].playerId == id) return slot;
  }
  return -1;
}

int FreeSlot(const Match& match) {
  for (int slot = 1; slot < kSlotCount; ++slot) {
    if (match.NetPlayerTable[slot].playerId == 0) return slot;
  }
  return -1;
}

// Who the session knows as host for the message being handled. A session that cannot tell (a
// stand-in of the tests) leaves the game's own hostId, from the last IAmHost, in charge.
bool SessionHost(const Session& session, DPID* host) {
  return session.directPlay != nullptr && GetSessionHost(session.directPlay, host);
}

// IAmHost, GameStart and PlayerInitData come from the host alone: a member's claim to be the
// host counts only when the session says so too.
bool FromSessionHost(const Session& session, DPID from) {
  DPID host = 0;
  if (!SessionHost(session, &host)) return true;
  return from != 0 && from == host;
}

void ExplodeShot(Match& match, int slot) {
  match.BombTable[slot].state = kStateAlive - 1;
  match.BombTable[slot].frameTimer = kFrameSteps;
}

bool ShotFlying(const Match& match, int slot) { return match.BombTable[slot].state == kStateAlive; }

// A shot still in flight bursts, with the shot sound; one that is not flying is left alone.
void BurstFlyingShot(Match& match, int slot) {
  if (!ShotFlying(match, slot)) return;
  ExplodeShot(match, slot);
  TheDevices().sound.PlayShotSound();
}

// The player stays out of this battle whatever its later position messages say: a plain one
// sent before its end can arrive after it, and a member could send one on purpose.
void TakeOutOfPlay(Match& match, int slot) {
  match.outOfBattle[slot] = true;
  PlayerRecord& player = match.PlayerTable[slot];
  player.state = kStateAlive - 1;
  player.frameTimer = kFrameSteps;
  player.life = 0;
  player.shownLife = 0;
}

void WriteGroupData(const Session& owner, const Match& match, const char* failureText) {
  IDirectPlay4A* session = owner.directPlay;
  const HRESULT result = session == nullptr
                             ? DPERR_UNINITIALIZED
                             : session->SetGroupData(match.groupId, &match.GroupData,
                                                     sizeof(match.GroupData), DPSET_GUARANTEED);
  if (result < 0) ErrorLog(failureText, session == nullptr ? 0 : static_cast<uint32_t>(result));
}

const char* SendResultName(HRESULT result) {
  switch (result) {
    case DP_OK:
      return "DP_OK";
    case DPERR_ABORTED:
      return "DPERR_ABORTED";
    case DPERR_CANCELLED:
      return "DPERR_CANCELLED";
    case DPERR_GENERIC:
      return "DPERR_GENERIC";
    case DPERR_TIMEOUT:
      return "DPERR_TIMEOUT";
    default:
      return "UNKNOWN";
  }
}

// --- system messages -------------------------------------------------------------------------

void PlayerCreated(Match& match, const Session& session, const uint8_t* block, uint32_t size) {
  if (size < sizeof(SysCreatePlayerOrGroup)) return;
  SysCreatePlayerOrGroup message;
  std::memcpy(&message, block, sizeof(message));
  if (message.playerType != DPPLAYERTYPE_PLAYER) return;
  // Id 0 would look like an empty slot; an id already seated must not get a second slot.
  if (message.id == 0 || FindSlot(match, message.id, 0) >= 0) return;
  const int slot = FreeSlot(match);
  if (slot < 0) return;  // every remote slot taken: this player stays without one

  // The name field need not be terminated: copy at most its own length.
  char name[sizeof(message.shortName) + 1];
  const size_t length = strnlen(message.shortName, sizeof(message.shortName));
  std::memcpy(name, message.shortName, length);
  name[length] = '\0';

  NetPlayerRecord& record = match.NetPlayerTable[slot];
  FreeText(record.name);
  record.playerId = message.id;
  record.name = CopyText(name);
  // The host knows who it started the battle with: a newcomer is not in the one running.
  match.outOfBattle[slot] = session.sessionContext.isHost == 1 && BattleRunsHere(match);
  match.PostChatLine("%s : ADD PLAYER", NameOf(match, slot));
}

void PlayerDestroyed(Match& match, const Session& session, const uint8_t* block, uint32_t size) {
  if (size < sizeof(SysDestroyPlayerOrGroup)) return;
  SysDestroyPlayerOrGroup message;
  std::memcpy(&message, block, sizeof(message));
  if (message.playerType != DPPLAYERTYPE_PLAYER) return;
  const int slot = FindSlot(match, message.id, 1);
  if (slot < 0) return;
  match.PostChatLine("%s : DESTROY PLAYER", NameOf(match, slot));
  NetPlayerRecord& record = match.NetPlayerTable[slot];
  // A participant still in play leaves a running battle: whether the battle ends must not
  // depend on whether its Exit or another player's end arrived first.
  const bool leftBattle =
      match.SceneCode == kSceneBattle && match.PlayerTable[slot].state == kStateAlive;
  // Its shot still in flight ends now, against the map as its flight would have, and on every
  // program alike: nobody can report a hit by it any more (the slot's id is gone), so left
  // flying it could hit one player here and another there.
  FinishShotFlight(match, slot);
  record.playerId = 0;
  record.startSynced = 0;
  match.PlayerTable[slot].state = kStateFree;
  FreeText(record.name);
  if (message.id == match.hostId) {
    // When the host goes, the session has already chosen the next one.
    DPID host = 0;
    if (SessionHost(session, &host) && host != message.id) match.hostId = host;
    // Its start, if this program waits for one, will not come.
    BackToTheWaitingRoom(match);
  }
  if (leftBattle) GameEndCheck(match);
}

void BecameHost(Match& match, Session& session) {
  session.sessionContext.isHost = 1;
  SendIAmHost(session, true);
  match.PostChatLine("Selecting GAME HOST");
  // The battle's end is this program's call now; the last host may have gone before it made it.
  if (BattleRunsHere(match)) GameEndCheck(match);
  // The last host may have gone between its start and its GameStart: the next start is ours,
  // from the waiting room.
  BackToTheWaitingRoom(match);
}

void DataChanged(Match& match, const uint8_t* block, uint32_t size) {
  constexpr size_t kHeader = offsetof(SysSetPlayerOrGroupData, data);
  if (size < kHeader) return;
  SysSetPlayerOrGroupData message;
  std::memcpy(&message, block, kHeader);
  // Both blocks of this game are 2 bytes; anything shorter or claiming more than it carries
  // is malformed.
  if (message.dataSize < 2 || message.dataSize > kMaxPlayerDataBytes ||
      size < kHeader + message.dataSize) {
    return;
  }
  std::memcpy(message.data, block + kHeader, message.dataSize);
  if (message.id == match.groupId) {
    if (message.data[0] >= kMapCount) return;  // no such map
    match.mapNo = message.data[0];
    match.GroupData.mapNo = message.data[0];
    match.GroupData.phase = message.data[1];
    // The host's group data says the battle is over: it is over here too, whatever this
    // program's own table shows.
    if (match.GroupData.phase == kPhaseNoBattle && BattleRunsHere(match))
      match.SceneCode = kSceneResults;
    return;
  }
  const int slot = FindSlot(match, message.id, 1);
  if (slot < 0) return;
  match.NetPlayerTable[slot].entered = message.data[1];
  if (IsCharacter(message.data[0])) match.NetPlayerTable[slot].character = message.data[0];
}

void SendCompleted(Match& match, const uint8_t* block, uint32_t size) {
  if (size < sizeof(SysSendComplete)) return;
  SysSendComplete message;
  std::memcpy(&message, block, sizeof(message));
  match.PostChatLine("%8d:%8d:%s", static_cast<int>(message.messageId),
                     static_cast<int>(message.sendTime), SendResultName(message.result));
}

// --- game messages ---------------------------------------------------------------------------

// PlayerInitData comes from the host (or, on the host, from itself). With a session that says
// who the host is, nobody else may move the local player; otherwise a sender that is seated
// while the known host is seated too, and is neither, may not; when the host is not known yet
// (joined late) or has just gone, the message is taken as it comes.
bool MayInitialise(const Match& match, const Session& session, DPID from) {
  if (from == session.sessionContext.localPlayerId) return true;
  DPID host = 0;
  if (SessionHost(session, &host)) return from == host;
  if (from == match.hostId) return true;
  return FindSlot(match, match.hostId, 1) < 0;
}

void PlayerInitData(Match& match, const Session& session, const uint8_t* data, DPID from) {
  if (!MayInitialise(match, session, from)) return;
  TakePosition(match, from, data, &match.PlayerTable[0]);
  SendStartSync(session, from);
  uint8_t reply[kPositionMessageSize];
  std::memcpy(reply, data, sizeof(reply));
  reply[0] = kMsgMyPosition;
  SendGuaranteed(session, DPID_ALLPLAYERS, reply, sizeof(reply), "Failed Send MyPosition");
}

void CheckPlay(const Match& match, const Session& session, DPID from) {
  const uint8_t reply[2] = {
      static_cast<uint8_t>(match.NetPlayerTable[0].entered == 1 ? kMsgPlayEntered
                                                                : kMsgPlayNotEntered),
      static_cast<uint8_t>(match.NetPlayerTable[0].character & 0xff)};
  SendGuaranteed(session, from, reply, sizeof(reply), "Failed Send CheckPlay");
}

void CheckMap(const Match& match, const Session& session, DPID from) {
  const uint8_t reply[2] = {kMsgSelectMap, static_cast<uint8_t>(match.mapNo & 0xff)};
  SendGuaranteed(session, from, reply, sizeof(reply), "Failed Send CheckMap");
}

void SelectMap(Match& match, const Session& session, const uint8_t* data) {
  if (data[1] >= kMapCount) return;  // no such map
  match.mapNo = data[1];
  match.GroupData.mapNo = data[1];
  WriteGroupData(session, match, "Failed SetGroupData SelectMap");
}

void Exit(Match& match, int slot) {
  TakeOutOfPlay(match, slot);
  match.PostChatLine("%s : EXIT", NameOf(match, slot));
  if (match.SceneCode == kSceneBattle) TheDevices().sound.PlayBombSound();
  GameEndCheck(match);
}

// A shot of no character's colour, along none of the four axes or outside the world where shots
// fly is dropped: a direction of 4 would never move and stay in flight, drawn from outside the
// sheet on every picture.
void MyBomb(Match& match, int slot, DPID from, const uint8_t* data) {
  BombRecord arrived{};
  DecodeMyBomb(data, &arrived);
  if (!IsCharacter(data[2])) return;
  if (arrived.direction < 0 || arrived.direction > 3) {
    ReportOutOfRange(match, from, "shot direction", arrived.direction);
    return;
  }
  if (arrived.x < kShotMinCoord || arrived.x > kShotMaxCoord || arrived.y < kShotMinCoord ||
      arrived.y > kShotMaxCoord) {
    ReportOutOfRange(match, from, "shot position",
                     arrived.x < kShotMinCoord || arrived.x > kShotMaxCoord ? arrived.x : arrived.y);
    return;
  }
  FinishShotFlight(match, slot);  // the shooter's last shot ended before it fired this one
  DecodeMyBomb(data, &match.BombTable[slot]);
  match.BombTable[slot].state = kStateAlive;
}

void BombClash(Match& match, DPID from, DPID other) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const DPID id = match.NetPlayerTable[slot].playerId;
    if (id == 0) continue;
    if (id == from) BurstFlyingShot(match, slot);
    if (id == other) BurstFlyingShot(match, slot);
  }
}

void CleanHit(Match& match, DPID from, DPID shooter) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const DPID id = match.NetPlayerTable[slot].playerId;
    if (id == 0) continue;
    if (id == from) match.PostChatLine("%s : Clean HIT!", NameOf(match, slot));
    if (id == shooter) BurstFlyingShot(match, slot);
  }
}

void Crashed(Match& match, DPID from, DPID shooter) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const DPID id = match.NetPlayerTable[slot].playerId;
    if (id == 0) continue;
    if (id == shooter && ShotFlying(match, slot)) ExplodeShot(match, slot);
    if (id == from) {
      TakeOutOfPlay(match, slot);
      match.PostChatLine("%s : CRASHED!", NameOf(match, slot));
      TheDevices().sound.PlayBombSound();
      GameEndCheck(match);
    }
  }
}

// A member found at most one participant in play. That is the host's call alone: in the battle
// it looks at its own table; when it has left the battle (its table is the entry scene's now)
// while the group data still says one runs, it can only take the member's word and end it for
// everybody. On any other program the message changes nothing: the phase is the host's.
void BattleEnd(Match& match, const Session& session) {
  if (session.sessionContext.isHost != 1) return;
  if (BattleRunsHere(match)) {
    GameEndCheck(match);
    return;
  }
  if (match.GroupData.phase != kPhaseBattle) return;
  match.GroupData.phase = kPhaseNoBattle;
  WriteGroupData(session, match, "Failed SetGroupData BattleEnd");
}

}  // namespace

void HandleSystemMessage(Session& session, const void* block, uint32_t size, DPID, DPID) {
  MatchLock locked = GameLock();
  Match& match = *locked;
  if (block == nullptr || size < sizeof(SysMessageHeader)) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  SysMessageHeader header;
  std::memcpy(&header, bytes, sizeof(header));
  switch (header.type) {
    case DPSYS_CREATEPLAYERORGROUP:
      PlayerCreated(match, session, bytes, size);
      break;
    case DPSYS_DESTROYPLAYERORGROUP:
      PlayerDestroyed(match, session, bytes, size);
      break;
    case DPSYS_HOST:
      BecameHost(match, session);
      break;
    case DPSYS_SETPLAYERORGROUPDATA:
      DataChanged(match, bytes, size);
      break;
    case DPSYS_SENDCOMPLETE:
      SendCompleted(match, bytes, size);
      break;
    default:
      break;
  }
}

void HandleGameMessage(Session& session, const void* block, uint32_t size, DPID from, DPID) {
  MatchLock locked = GameLock();
  Match& match = *locked;
  if (block == nullptr || size == 0 || from == 0) return;
  const uint8_t* data = static_cast<const uint8_t*>(block);
  const uint8_t type = data[0];
  const uint32_t needed = MessageSize(type);
  if (needed == 0 || size < needed) return;

  // These three are taken from anyone: the host's start record, and questions that are
  // answered to whoever asks.
  switch (type) {
    case kMsgPlayerInitData:
      PlayerInitData(match, session, data, from);
      return;
    case kMsgCheckPlay:
      CheckPlay(match, session, from);
      return;
    case kMsgCheckMap:
      CheckMap(match, session, from);
      return;
    default:
      break;
  }

  const int seat = FindSlot(match, from, 0);  // the sender's slot among 0..7
  if (seat < 0) return;
  const int remote = FindSlot(match, from, 1);  // the sender's slot among 1..7
  switch (type) {
    case kMsgIAmHost:
      if (FromSessionHost(session, from)) {
        match.hostId = from;
        // The host announces itself when its waiting room starts: a new host, or the host
        // back from its start. A start this program still waits for will not come.
        BackToTheWaitingRoom(match);
      }
      break;
    case kMsgStartEntry:
      // The start is the host's: a member's would send the others to wait for a GameStart
      // nobody sends.
      if (FromSessionHost(session, from)) match.receivedStartMark = data[1];
      break;
    case kMsgGameStart:
      if (FromSessionHost(session, from) && !QuitUnderWay(match.SceneCode)) {
        match.SceneCode = kSceneDisplayMake;
        for (bool& out : match.outOfBattle) out = false;  // a new battle: everybody is in
      }
      break;
    case kMsgStartSync:
      if (remote >= 0) match.NetPlayerTable[remote].startSynced = 1;
      break;
    case kMsgSelectCharacter:
      if (remote >= 0 && IsCharacter(data[1])) match.NetPlayerTable[remote].character = data[1];
      break;
    case kMsgPlayEntered:
      match.NetPlayerTable[seat].entered = 1;
      if (IsCharacter(data[1])) match.NetPlayerTable[seat].character = data[1];
      break;
    case kMsgPlayNotEntered:
      if (IsCharacter(data[1])) match.NetPlayerTable[seat].character = data[1];
      break;
    case kMsgSelectMap:
      SelectMap(match, session, data);
      break;
    case kMsgExit:
      if (remote >= 0) Exit(match, remote);
      break;
    case kMsgMyBomb:
      if (remote >= 0) MyBomb(match, remote, from, data);
      break;
    case kMsgBombClash:
      BombClash(match, from, DecodePlayerId(data));
      break;
    case kMsgCleanHit:
      CleanHit(match, from, DecodePlayerId(data));
      break;
    case kMsgCrashed:
      Crashed(match, from, DecodePlayerId(data));
      break;
    case kMsgBattleEnd:
      BattleEnd(match, session);
      break;
    case kMsgMyPosition:
      if (remote >= 0 && !(match.outOfBattle[remote] && BattleRunsHere(match))) {
        TakePosition(match, from, data, &match.PlayerTable[remote]);
      }
      break;
    default:
      break;
  }
}

}  // namespace sorumedo
