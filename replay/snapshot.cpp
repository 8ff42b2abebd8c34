/*
 * Copies the battle between the live match and a BattleSnapshot, and compares two snapshots.
 * TakeSnapshot and ApplySnapshot mirror each other field by field, and SameBattle goes through the
 * same fields except the step. A field added to the snapshot therefore needs a place in each of
 * the three, or it is lost on a seek or its difference goes unnoticed. Texts and tiles are held by
 * value, so a snapshot stays good after the match changes or frees its own.
 */
#include "replay/snapshot.h"

#include <cstring>

namespace sorumedo {
namespace {

// Screen places count as well as world places, so code that moves them for drawing has to put them
// back before a comparison.
bool SamePlayer(const PlayerRecord& a, const PlayerRecord& b) {
  return a.state == b.state && a.character == b.character && a.x == b.x && a.y == b.y &&
         a.screenX == b.screenX && a.screenY == b.screenY && a.life == b.life &&
         a.shownLife == b.shownLife && a.facing == b.facing && a.frameTimer == b.frameTimer &&
         a.spare == b.spare;
}

bool SameShot(const BombRecord& a, const BombRecord& b) {
  return a.state == b.state && a.x == b.x && a.y == b.y && a.screenX == b.screenX &&
         a.screenY == b.screenY && a.character == b.character && a.direction == b.direction &&
         a.frameTimer == b.frameTimer;
}

bool SameSeat(const ReplaySeat& a, const ReplaySeat& b) {
  return a.playerId == b.playerId && a.hasName == b.hasName && a.name == b.name &&
         a.startSynced == b.startSynced && a.entered == b.entered && a.character == b.character;
}

}  // namespace

BattleSnapshot TakeSnapshot(const Match& match, const SessionContext& context, uint32_t step) {
  BattleSnapshot s;
  s.step = step;
  s.sceneCode = match.SceneCode;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    s.players[slot] = match.PlayerTable[slot];
    s.shots[slot] = match.BombTable[slot];
    const NetPlayerRecord& net = match.NetPlayerTable[slot];
    ReplaySeat& seat = s.seats[slot];
    seat.playerId = net.playerId;
    // Kept apart from the text because a null name and an empty one both give an empty string;
    // ApplySnapshot needs to tell them apart.
    seat.hasName = net.name != nullptr;
    seat.name = net.name != nullptr ? std::string(net.name) : std::string();
    seat.startSynced = net.startSynced;
    seat.entered = net.entered;
    seat.character = net.character;
    s.outOfBattle[slot] = match.outOfBattle[slot];
  }
  s.mapNo = match.mapNo;
  s.hostId = match.hostId;
  s.groupId = match.groupId;
  s.groupData = match.GroupData;
  s.chatLine = match.chatLine != nullptr ? std::string(match.chatLine) : std::string();
  s.chatLineTimer = match.chatLineTimer;
  const Battle& battle = match.battle;
  s.localSlot = battle.localSlot;
  s.killerSlot = battle.killerSlot;
  s.playerData = battle.PlayerData;
  s.positionSendTick = battle.positionSendTick;
  s.lastPosition = battle.lastPosition;
  s.randomSeed = battle.randomSeed;
  s.isHost = context.isHost;
  s.localPlayerId = context.localPlayerId;
  // Without a map grid the tiles are stored as 0, so snapshots taken without one still compare
  // equal.
  for (int cell = 0; cell < kMapCells; ++cell)
    s.tiles[cell] = battle.MapGrid != nullptr ? battle.MapGrid[cell] : 0;
  return s;
}

bool ApplySnapshot(const BattleSnapshot& s, Match& match, SessionContext& context) {
  // Both buffers are secured before anything is copied, as the copies below write through their
  // pointers.
  if (!match.battle.AllocateMapGrid() || !match.AllocateChatLine()) return false;
  match.SceneCode = s.sceneCode;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    match.PlayerTable[slot] = s.players[slot];
    match.BombTable[slot] = s.shots[slot];
    NetPlayerRecord& net = match.NetPlayerTable[slot];
    const ReplaySeat& seat = s.seats[slot];
    // The old text is released before its pointer is replaced, or each seek would leak the names.
    FreeText(net.name);
    net.playerId = seat.playerId;
    if (seat.hasName) {
      net.name = CopyText(seat.name.c_str());
      // Stopping here leaves the earlier slots new and the later ones old, with the battle fields,
      // the tiles and the session record untouched.
      if (net.name == nullptr) return false;
    }
    net.startSynced = seat.startSynced;
    net.entered = seat.entered;
    net.character = seat.character;
    match.outOfBattle[slot] = s.outOfBattle[slot];
  }
  match.mapNo = s.mapNo;
  match.hostId = s.hostId;
  match.groupId = s.groupId;
  match.GroupData = s.groupData;
  // At most kChatLineSize - 1 bytes are taken, which leaves room for the terminator. A text of
  // exactly kChatLineSize bytes loses its last one.
  const size_t length =
      s.chatLine.size() < static_cast<size_t>(kChatLineSize) ? s.chatLine.size() : kChatLineSize - 1;
  std::memcpy(match.chatLine, s.chatLine.data(), length);
  match.chatLine[length] = '\0';
  match.chatLineTimer = s.chatLineTimer;
  Battle& battle = match.battle;
  battle.localSlot = s.localSlot;
  battle.killerSlot = s.killerSlot;
  battle.PlayerData = s.playerData;
  battle.positionSendTick = s.positionSendTick;
  battle.lastPosition = s.lastPosition;
  battle.randomSeed = s.randomSeed;
  for (int cell = 0; cell < kMapCells; ++cell) battle.MapGrid[cell] = s.tiles[cell];
  // The session record is written last, so a failed apply leaves the host flag and local player id
  // as they were.
  context.isHost = s.isHost;
  context.localPlayerId = s.localPlayerId;
  return true;
}

bool SameBattle(const BattleSnapshot& a, const BattleSnapshot& b, const char** first) {
  const char* differs = nullptr;
  if (a.sceneCode != b.sceneCode) differs = "scene";
  // The loop ends at the first difference, and each slot is checked whole before the next. If slot
  // 0 differs in its seat and slot 1 in its player, the answer is "seats".
  for (int slot = 0; slot < kSlotCount && differs == nullptr; ++slot) {
    if (!SamePlayer(a.players[slot], b.players[slot])) differs = "players";
    else if (!SameShot(a.shots[slot], b.shots[slot])) differs = "shots";
    else if (!SameSeat(a.seats[slot], b.seats[slot])) differs = "seats";
    else if (a.outOfBattle[slot] != b.outOfBattle[slot]) differs = "players out of the battle";
  }
  if (differs == nullptr && a.tiles != b.tiles) differs = "tiles";
  // The later groups are looked at only while nothing has differed, so the name given is that of
  // the earliest one.
  if (differs == nullptr &&
      (a.mapNo != b.mapNo || a.hostId != b.hostId || a.groupId != b.groupId ||
       a.groupData.mapNo != b.groupData.mapNo || a.groupData.phase != b.groupData.phase ||
       a.isHost != b.isHost || a.localPlayerId != b.localPlayerId)) {
    differs = "match";
  }
  if (differs == nullptr && (a.chatLine != b.chatLine || a.chatLineTimer != b.chatLineTimer))
    differs = "chat line";
  if (differs == nullptr &&
      (a.localSlot != b.localSlot || a.killerSlot != b.killerSlot ||
       a.playerData.character != b.playerData.character ||
       a.playerData.entered != b.playerData.entered || a.positionSendTick != b.positionSendTick ||
       a.lastPosition.x != b.lastPosition.x || a.lastPosition.y != b.lastPosition.y ||
       a.lastPosition.life != b.lastPosition.life ||
       a.lastPosition.character != b.lastPosition.character || a.randomSeed != b.randomSeed)) {
    differs = "battle";
  }
  // Equal snapshots set this to null. The names are string literals, so the caller may keep the
  // pointer and must not free it.
  if (first != nullptr) *first = differs;
  return differs == nullptr;
}

}  // namespace sorumedo
