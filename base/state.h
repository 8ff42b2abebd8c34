// The state the whole game shares: the match (scene number, the three per-slot tables, the match
// values and counters) with its battle (the map grid, the local player's memory, the random
// generator), reached only through GameLock(), and the type of the application-wide settings
// record (AppSettingsRecord, owned by the app).
// Two threads use it: the main thread (start-up, window procedure, scenes, drawing) and the
// receive thread (network handlers). The sections below say which of them may touch what; the
// rule of each is which thread writes, which reads, and whether GameLock() must be held. None
// of these values is atomic: the lock is the only thing that orders the two threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/session/directplay.h"  // PlayerLink, for the waiting room's link column
#include "platform/types.h"

namespace sorumedo {

// Scene codes run by the dispatcher.
enum : uint32_t {
  kSceneQuit = 1,
  kSceneDestroying = 5,
  kSceneWaitGameStart = 6,
  kSceneNetWait = 7,
  kSceneStartUp = 10,
  kSceneBattle = 41,
  kSceneResults = 50,
  kSceneEntry = 70,
  kSceneDisplayMake = 80,
};

// The program is on its way out (F9, F12, a signal, a lost window): no message that arrives
// after it may move it to another scene, or the quit would be undone.
constexpr bool QuitUnderWay(uint32_t scene) {
  return scene == kSceneQuit || scene == kSceneDestroying;
}

constexpr int kSlotCount = 8;
constexpr int kMapColumns = 32;
constexpr int kMapRows = 32;
constexpr int kMapCells = kMapColumns * kMapRows;
constexpr int kTileSize = 32;
constexpr int kWorldSize = kMapColumns * kTileSize;  // 1024 pixels
constexpr int kMaxPlayerCoord = kWorldSize - kTileSize;  // 992

// State values shared by players and shots.
constexpr int32_t kStateAlive = 10;   // in play / flying
constexpr int32_t kStateFree = 0;     // out of play / free
constexpr int32_t kFrameSteps = 4;    // steps per animation frame

constexpr int32_t kStartLife = 100;
constexpr uint32_t kChatLineSteps = 180;
constexpr uint8_t kPhaseNoBattle = 70;
constexpr uint8_t kPhaseBattle = 40;
constexpr int kChatLineSize = 512;
// The session name the waiting room shows: at most 192 bytes, cut at a whole character.
constexpr size_t kSessionNameBytes = 192;

struct PlayerRecord {
  int32_t state;
  int32_t character;
  int32_t x;
  int32_t y;
  int32_t screenX;
  int32_t screenY;
  int32_t life;
  int32_t shownLife;
  int32_t facing;
  int32_t frameTimer;
  int32_t spare;
};

struct BombRecord {
  int32_t state;
  int32_t x;
  int32_t y;
  int32_t screenX;
  int32_t screenY;
  int32_t character;
  int32_t direction;
  int32_t frameTimer;
};

struct NetPlayerRecord {
  uint32_t playerId;  // 0 = empty slot
  char* name;         // private copy, owned by the slot; nullptr when empty
  uint32_t startSynced;
  uint32_t entered;
  uint32_t character;
};

// What the waiting room last heard from the session about one slot's link: the player it was
// about (the slot's player may have changed since) and the link.
struct SlotLinkRecord {
  uint32_t playerId = 0;
  PlayerLink link;
};

// The 2-byte block kept as the game group's data.
struct GroupDataBlock {
  uint8_t mapNo;
  uint8_t phase;
};

// The 2-byte block kept as the local player's data.
struct PlayerDataBlock {
  uint8_t character;
  uint8_t entered;
};

struct LastPosition {
  int32_t x;
  int32_t y;
  int32_t life;
  int32_t character;
};

struct ClientOrigin {
  int32_t x;
  int32_t y;
};

constexpr uint32_t kScreenModeWindow = 1;
constexpr uint32_t kScreenModeFull = 2;

// The application-wide values of one run. The app owns the one record (GameHooks::AppSettings,
// app/game_hooks.h) and hands it by reference to whoever reads or writes it: the window
// procedure, the scenes (through SceneDispatch), and the device layer, whose display and sound
// keep the record SetupDirectX was given (DisplayDevices::settings, SoundDevices::settings) for
// the pictures, restores and sounds that follow. The start values are the program's.
// Written by the main thread: start-up fills it (the window, the module, the joystick flag, the
// colour depth), LoadSettings and the launcher set the screen mode and sound, the device set-up
// adds the font and lifeGageColor, the window procedure keeps inactive and clientOrigin under
// GameLock(). The receive thread reads UseSE alone (a handler's sound), which is set before the
// receive thread starts and not changed after. stepClock is written by scene calls and read by
// the loop's idle wait, both under GameLock().
struct AppSettingsRecord {
  WindowHandle mainWindow = nullptr;
  ModuleHandle instance = nullptr;
  FontHandle gameFont = nullptr;
  uint32_t inactive = 1;
  uint32_t UseSE = 1;
  uint32_t colorDepth = 8;
  uint32_t ScreenMode = kScreenModeFull;
  uint32_t UseJoyStick = 1;
  ClientOrigin clientOrigin = {0, 0};
  double stepClock = 0.0;
  uint32_t lifeGageColor = 0;
};

constexpr double stepLength = 16.666666667;

// --- the battle and the scenes: main thread only, under GameLock() -------------------------------
// Written and read by scene calls (and start-up), which hold GameLock(); the receive thread
// never touches them. The trace reads them under the same lock. It is part of the match
// (Match::battle), so it is reached only through the match's lock.
struct Battle {
  uint32_t* MapGrid = nullptr;  // kMapCells entries, allocated by AllocateMapGrid
  int32_t localSlot = 0;
  int32_t killerSlot = 0;
  PlayerDataBlock PlayerData = {0, 0};
  int32_t positionSendTick = 0;
  LastPosition lastPosition = {-1, 0, 0, 0};
  uint32_t randomSeed = 1;  // Random and SeedRandom

  // Advances the random generator and returns (seed >> 16) % n; n must not be 0.
  uint32_t Random(uint32_t n);
  void SeedRandom(uint32_t value) { randomSeed = value; }

  // Allocates the zero-filled map grid once; returns false when memory is short.
  bool AllocateMapGrid();
  void FreeMapGrid();
};

// --- the match: main thread and receive thread, under GameLock() ---------------------------------
// The scenes (main thread) and the handlers (receive thread) both read and write these. There is
// one match, and the only way to it is GameLock(), which holds the lock for as long as the handle
// it gives lives: a Match& in a function's arguments means its caller holds the lock.
class Match {
 public:
  uint32_t SceneCode = kSceneStartUp;
  PlayerRecord PlayerTable[kSlotCount] = {};
  BombRecord BombTable[kSlotCount] = {};
  NetPlayerRecord NetPlayerTable[kSlotCount] = {};
  int32_t mapNo = 0;
  uint32_t hostId = 0;
  // CreateGameGroup and FindGameGroup write groupId once at start-up, while the receive thread
  // already runs (its handlers read it under the lock).
  uint32_t groupId = 0;
  GroupDataBlock GroupData = {0, kPhaseNoBattle};
  // The chat line: PostChatLine writes it from either thread; the drawing reads it.
  char* chatLine = nullptr;  // kChatLineSize bytes once AllocateChatLine ran
  uint32_t chatLineTimer = 0;

  // The match scenes' own marks; match/entry_scene.h, match/handlers.h and match/net_wait.h name
  // their values. Where the entry scene stands (kEntryStarting) and its start mark
  // (kStartMarkWaiting until the start is given), main thread; the start mark StartEntry brought,
  // both threads; who is out of the battle running here, both threads; the host's wait for the
  // start answers (netWaitSince, timeGetTime, holds while netWaitBegun), main thread.
  int32_t entryPhase = 0;
  int32_t startMark = 10;
  int32_t receivedStartMark = 10;
  bool outOfBattle[kSlotCount] = {};
  // The last senders whose values outside the game's range were reported (each once), and the
  // place of the next; the handlers', both threads.
  uint32_t outOfRangeSenders[kSlotCount] = {};
  int32_t outOfRangeSendersNext = 0;
  bool netWaitBegun = false;
  uint32_t netWaitSince = 0;
  // The session name the waiting room shows (SetWaitingRoomSessionName), main thread.
  char waitingRoomSessionName[kSessionNameBytes + 1] = {};
  // The waiting room's link column (RefreshWaitingRoomLinks), main thread: each slot's link as
  // the session told it, and when it was asked last (timeGetTime; only once LinksAsked).
  SlotLinkRecord waitingRoomLinks[kSlotCount] = {};
  uint32_t waitingRoomLinksAt = 0;
  bool waitingRoomLinksAsked = false;

  Battle battle;

  // Start values of program start-up (everything but the map grid and chat line buffers).
  void InitGameState();
  // Frees what the match owns (the slots' names, the map grid, the chat line) and puts every
  // value back as it was when the program started (the random seed too).
  void Reset();

  // Allocates the zero-filled chat line buffer once; returns false when memory is short.
  bool AllocateChatLine();
  void FreeChatLine();
  // Writes a line into chatLine (printf-style, cut to fit) and shows it for kChatLineSteps; the
  // installed shell sees it then (GameShell::ChatLinePosted, base/game_shell.h).
  void PostChatLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

  Match(const Match&) = delete;
  Match& operator=(const Match&) = delete;

 private:
  friend class MatchLock;
  Match() = default;
};

// The locked handle to the match: it holds GameLock()'s recursive lock for its whole life and
// gives the match while it does. Scene calls, window-procedure keys and network handlers each
// hold one for their whole call and hand the Match& on to what they call. The lock is recursive
// so that a handler may run GameEndCheck, which other callers also run under the lock.
class MatchLock {
 public:
  // A handle moved from gives no match any more.
  MatchLock(MatchLock&& other) noexcept
      : lock_(std::move(other.lock_)), match_(std::exchange(other.match_, nullptr)) {}
  MatchLock& operator=(MatchLock&& other) noexcept {
    lock_ = std::move(other.lock_);
    match_ = std::exchange(other.match_, nullptr);
    return *this;
  }

  Match& operator*() const { return *match_; }
  Match* operator->() const { return match_; }

  // False for a TryGameLock() that found the lock taken: then there is no match to give.
  bool owns_lock() const { return lock_.owns_lock(); }
  explicit operator bool() const { return owns_lock(); }
  // Lets the lock go before the handle ends (and takes it again); the match is not to be used
  // in between.
  void unlock() { lock_.unlock(); }
  void lock() { lock_.lock(); }

 private:
  friend MatchLock GameLock();
  friend MatchLock TryGameLock();
  // The one match with its lock (base/state.cpp).
  struct Held;
  static Held& TheHeld();
  MatchLock(Held& held, bool wait);

  std::unique_lock<std::recursive_mutex> lock_;
  Match* match_;
};

// Waits for the lock of the one match and gives the match while the handle lives.
MatchLock GameLock();
// Takes the lock only when it is free at once (the session's network thread never waits for
// the game); test the handle before use.
MatchLock TryGameLock();

// Copies text into a new buffer one byte longer than the text; nullptr on failure.
char* CopyText(const char* text);
void FreeText(char*& text);

}  // namespace sorumedo
