/*
 * Keeps the process's one match beside its recursive mutex and hands it out only through lock
 * handles. It also sets the match's start values and manages the calloc buffers it owns: map grid,
 * chat line and slot names. InitGameState keeps the grid and chat buffers for reuse, while Reset
 * frees both, so the grid must be allocated again before a map can load.
 */
#include "base/state.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/game_shell.h"

namespace sorumedo {

struct MatchLock::Held {
  std::recursive_mutex lock;
  Match match;
};

MatchLock::Held& MatchLock::TheHeld() {
  // Process-wide: the one match of the process, with its lock. It is reached through here
  // because the receive thread's handlers and the window procedure are called by the platform
  // without a context of ours; the handle keeps the lock held for as long as the match is in
  // use.
  static Held held;
  return held;
}

// The match pointer is set even when the try fails, so only owns_lock() tells whether the match
// may be used.
MatchLock::MatchLock(Held& held, bool wait)
    : lock_(held.lock, std::defer_lock), match_(&held.match) {
  if (wait) {
    lock_.lock();
  } else {
    (void)lock_.try_lock();
  }
}

MatchLock GameLock() { return MatchLock(MatchLock::TheHeld(), true); }

MatchLock TryGameLock() { return MatchLock(MatchLock::TheHeld(), false); }

uint32_t Battle::Random(uint32_t n) {
  // Unsigned arithmetic wraps modulo 2^32. From seed 1 the new seed is 1103527590, its upper half
  // is 16838, and n = 8 gives 6.
  randomSeed = randomSeed * 1103515245u + 12345u;
  return (randomSeed >> 16) % n;
}

bool Battle::AllocateMapGrid() {
  if (MapGrid == nullptr) {
    MapGrid = static_cast<uint32_t*>(std::calloc(kMapCells, sizeof(uint32_t)));
  }
  return MapGrid != nullptr;
}

void Battle::FreeMapGrid() {
  std::free(MapGrid);
  MapGrid = nullptr;
}

void Match::InitGameState() {
  SceneCode = kSceneStartUp;
  std::memset(PlayerTable, 0, sizeof(PlayerTable));
  std::memset(BombTable, 0, sizeof(BombTable));
  for (NetPlayerRecord& slot : NetPlayerTable) {
    // Must come before the assignment below, which overwrites the pointer without freeing the
    // name.
    FreeText(slot.name);
    slot = NetPlayerRecord{};
  }
  battle.localSlot = 0;
  mapNo = 0;
  hostId = 0;
  groupId = 0;
  battle.killerSlot = 0;
  GroupData = {0, kPhaseNoBattle};
  battle.PlayerData = {0, 0};
  battle.positionSendTick = 0;
  battle.lastPosition = {-1, 0, 0, 0};
  chatLineTimer = 0;
  if (chatLine != nullptr) chatLine[0] = '\0';
}

void Match::Reset() {
  for (NetPlayerRecord& slot : NetPlayerTable) FreeText(slot.name);
  battle.FreeMapGrid();
  FreeChatLine();
  SceneCode = kSceneStartUp;
  std::memset(PlayerTable, 0, sizeof(PlayerTable));
  std::memset(BombTable, 0, sizeof(BombTable));
  for (NetPlayerRecord& slot : NetPlayerTable) slot = NetPlayerRecord{};
  mapNo = 0;
  hostId = 0;
  groupId = 0;
  GroupData = {0, kPhaseNoBattle};
  chatLineTimer = 0;
  entryPhase = 0;
  startMark = 10;
  receivedStartMark = 10;
  for (bool& out : outOfBattle) out = false;
  for (uint32_t& sender : outOfRangeSenders) sender = 0;
  outOfRangeSendersNext = 0;
  netWaitBegun = false;
  netWaitSince = 0;
  waitingRoomSessionName[0] = '\0';
  for (SlotLinkRecord& link : waitingRoomLinks) link = SlotLinkRecord{};
  waitingRoomLinksAt = 0;
  waitingRoomLinksAsked = false;
  // Sets MapGrid to null and the seed to 1; the grid has to be freed by now, or its address would
  // be lost here.
  battle = Battle{};
}

bool Match::AllocateChatLine() {
  if (chatLine == nullptr) {
    chatLine = static_cast<char*>(std::calloc(kChatLineSize, 1));
  }
  return chatLine != nullptr;
}

void Match::FreeChatLine() {
  std::free(chatLine);
  chatLine = nullptr;
}

void Match::PostChatLine(const char* format, ...) {
  if (chatLine == nullptr && !AllocateChatLine()) return;
  va_list args;
  va_start(args, format);
  // Keeps at most 511 characters plus the terminator.
  std::vsnprintf(chatLine, kChatLineSize, format, args);
  va_end(args);
  chatLineTimer = kChatLineSteps;
  CurrentShell()->ChatLinePosted(chatLine);
}

char* CopyText(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  // The zeroed extra byte ends the copy, since memcpy leaves out the terminator. Null text yields
  // an allocated empty string, to be released with FreeText.
  char* copy = static_cast<char*>(std::calloc(length + 1, 1));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

void FreeText(char*& text) {
  std::free(text);
  text = nullptr;
}

}  // namespace sorumedo
