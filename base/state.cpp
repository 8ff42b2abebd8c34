#include "base/state.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sorumedo {

uint32_t SceneCode = kSceneStartUp;
PlayerRecord PlayerTable[kSlotCount];
BombRecord BombTable[kSlotCount];
NetPlayerRecord NetPlayerTable[kSlotCount];
uint32_t* MapGrid = nullptr;

int32_t localSlot = 0;
int32_t mapNo = 0;
uint32_t hostId = 0;
uint32_t groupId = 0;
int32_t killerSlot = 0;
GroupDataBlock GroupData = {0, kPhaseNoBattle};
PlayerDataBlock PlayerData = {0, 0};

AppSettingsRecord AppSettings = {
    nullptr, nullptr, nullptr, /*inactive*/ 1, /*UseSE*/ 1, /*colorDepth*/ 8,
    /*ScreenMode*/ kScreenModeFull, /*UseJoyStick*/ 1, {0, 0}, 0.0, 0};
double& stepClock = AppSettings.stepClock;
int32_t positionSendTick = 0;
LastPosition lastPosition = {-1, 0, 0, 0};
char* chatLine = nullptr;
uint32_t chatLineTimer = 0;
uint32_t randomSeed = 1;

namespace {
std::atomic<ChatLineObserver> chatLineObserver{nullptr};
}  // namespace

std::recursive_mutex& GameLock() {
  static std::recursive_mutex lock;
  return lock;
}

uint32_t Random(uint32_t n) {
  randomSeed = randomSeed * 1103515245u + 12345u;
  return (randomSeed >> 16) % n;
}

void SeedRandom(uint32_t value) { randomSeed = value; }

void InitGameState() {
  SceneCode = kSceneStartUp;
  std::memset(PlayerTable, 0, sizeof(PlayerTable));
  std::memset(BombTable, 0, sizeof(BombTable));
  for (NetPlayerRecord& slot : NetPlayerTable) {
    FreeText(slot.name);
    slot = NetPlayerRecord{};
  }
  localSlot = 0;
  mapNo = 0;
  hostId = 0;
  groupId = 0;
  killerSlot = 0;
  GroupData = {0, kPhaseNoBattle};
  PlayerData = {0, 0};
  positionSendTick = 0;
  lastPosition = {-1, 0, 0, 0};
  chatLineTimer = 0;
  if (chatLine != nullptr) chatLine[0] = '\0';
}

bool AllocateMapGrid() {
  if (MapGrid == nullptr) {
    MapGrid = static_cast<uint32_t*>(std::calloc(kMapCells, sizeof(uint32_t)));
  }
  return MapGrid != nullptr;
}

void FreeMapGrid() {
  std::free(MapGrid);
  MapGrid = nullptr;
}

bool AllocateChatLine() {
  if (chatLine == nullptr) {
    chatLine = static_cast<char*>(std::calloc(kChatLineSize, 1));
  }
  return chatLine != nullptr;
}

void FreeChatLine() {
  std::free(chatLine);
  chatLine = nullptr;
}

void PostChatLine(const char* format, ...) {
  if (chatLine == nullptr && !AllocateChatLine()) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(chatLine, kChatLineSize, format, args);
  va_end(args);
  chatLineTimer = kChatLineSteps;
  if (ChatLineObserver observer = chatLineObserver.load(); observer != nullptr) observer(chatLine);
}

void SetChatLineObserver(ChatLineObserver observer) { chatLineObserver.store(observer); }

char* CopyText(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::calloc(length + 1, 1));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

void FreeText(char*& text) {
  std::free(text);
  text = nullptr;
}

}  // namespace sorumedo
