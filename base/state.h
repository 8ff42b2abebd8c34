// The state the whole game shares: scene number, the three per-slot tables, the map grid,
// match values, clocks and counters, and the application-wide settings record.
// Two threads use it: the main thread (start-up, window procedure, scenes, drawing) and the
// receive thread (network handlers). The sections below say which of them may touch what; the
// rule of each is which thread writes, which reads, and whether GameLock() must be held. None
// of these values is atomic: the lock is the only thing that orders the two threads.
#pragma once

#include <cstdint>
#include <mutex>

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

struct AppSettingsRecord {
  WindowHandle mainWindow;
  ModuleHandle instance;
  FontHandle gameFont;
  uint32_t inactive;
  uint32_t UseSE;
  uint32_t colorDepth;
  uint32_t ScreenMode;
  uint32_t UseJoyStick;
  ClientOrigin clientOrigin;
  double stepClock;
  uint32_t lifeGageColor;
};

constexpr double stepLength = 16.666666667;

// --- the match: main thread and receive thread, under GameLock() ---------------------------------
// The scenes (main thread) and the handlers (receive thread) both read and write these. Every
// access holds GameLock(), on either thread; start-up writes their start values under it too.
extern uint32_t SceneCode;
extern PlayerRecord PlayerTable[kSlotCount];
extern BombRecord BombTable[kSlotCount];
extern NetPlayerRecord NetPlayerTable[kSlotCount];
extern int32_t mapNo;
extern uint32_t hostId;
// groupId is the exception: CreateGameGroup and FindGameGroup write it once at start-up without
// the lock, while the receive thread already runs (its handlers read it under the lock).
extern uint32_t groupId;
extern GroupDataBlock GroupData;
// The chat line: PostChatLine writes it from either thread; the drawing reads it.
extern char* chatLine;  // kChatLineSize bytes once AllocateChatLine ran
extern uint32_t chatLineTimer;

// --- the battle and the scenes: main thread only, under GameLock() -------------------------------
// Written and read by scene calls (and start-up), which hold GameLock(); the receive thread
// never touches them. The trace reads them under the same lock.
extern uint32_t* MapGrid;  // kMapCells entries, allocated by AllocateMapGrid
extern int32_t localSlot;
extern int32_t killerSlot;
extern PlayerDataBlock PlayerData;
extern int32_t positionSendTick;
extern LastPosition lastPosition;
extern uint32_t randomSeed;  // Random and SeedRandom

// --- the settings record: written by the main thread, stepClock under GameLock() -----------------
// Written by the main thread: start-up fills it (the window, the module, the joystick flag, the
// colour depth), LoadSettings and the launcher set the screen mode and sound, the device set-up
// adds the font, the window procedure keeps inactive and clientOrigin. The receive thread reads
// UseSE alone (a handler's sound), which is set before the receive thread starts and not
// changed after. stepClock (which names
// AppSettings.stepClock) is written by scene calls and read by the loop's idle wait, both under
// GameLock().
extern AppSettingsRecord AppSettings;
extern double& stepClock;

// The one lock of the sections above that name it. Scene calls, window-procedure keys and
// network handlers each hold it for their whole call. It is recursive so that a handler may
// run GameEndCheck, which other callers also run under the lock.
std::recursive_mutex& GameLock();
using GameLockGuard = std::lock_guard<std::recursive_mutex>;

// Advances the random generator and returns (seed >> 16) % n; n must not be 0.
uint32_t Random(uint32_t n);
void SeedRandom(uint32_t value);

// Start values of program start-up (everything but the map grid and chat line buffers).
void InitGameState();
// Allocates the zero-filled map grid once; returns false when memory is short.
bool AllocateMapGrid();
void FreeMapGrid();
// Allocates the zero-filled chat line buffer once; returns false when memory is short.
bool AllocateChatLine();
void FreeChatLine();

// Writes a line into chatLine (printf-style, cut to fit) and shows it for kChatLineSteps.
void PostChatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sees every line PostChatLine writes, just after it was written (for the trace); nullptr to
// remove. It runs on the writing thread, with GameLock() held when the writer holds it.
using ChatLineObserver = void (*)(const char* line);
void SetChatLineObserver(ChatLineObserver observer);

// Copies text into a new buffer one byte longer than the text; nullptr on failure.
char* CopyText(const char* text);
void FreeText(char*& text);

}  // namespace sorumedo
