// The battle recording: what a file holds (a header, keyframes of the battle state, and between
// them every step's local input and every message the handlers took, in the order they ran), how
// it is written block by block so that a program killed in the middle leaves a file that plays up
// to its last whole step, and how a file is read back with every field checked. docs/replays.md
// describes the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/state.h"
#include "dxctrl/input.h"

namespace sorumedo {

constexpr char kReplayMagic[8] = {'S', 'O', 'R', 'U', 'R', 'E', 'P', '1'};
// 2: the session's host is recorded (event 4); files of version 1, which have none, still play.
constexpr uint32_t kReplayFormatVersion = 2;
constexpr uint32_t kReplayOldestFormatVersion = 1;
// What the game calls its version (the version box's number).
constexpr const char* kGameVersionText = "1.07";
// A keyframe every 2 seconds of steps.
constexpr uint32_t kKeyframeSteps = 120;

// Limits a reader holds a file to: nothing the game writes comes near them, and anything beyond
// is a damaged or foreign file.
constexpr size_t kReplayMaxBlock = 64 * 1024;
constexpr size_t kReplayMaxName = 255;
constexpr size_t kReplayMaxMessage = 4096;
constexpr uint32_t kReplayMaxSteps = 60 * 60 * 60 * 4;  // four hours of steps

// Block kinds; each block is [kind: 1 byte][payload length: varint][payload][CRC-32 of all
// before it in the block: 4 bytes, little-endian].
enum class ReplayBlock : uint8_t {
  kHeader = 1,
  kKeyframe = 2,
  kEvents = 3,
  kEnd = 4,
};

// Event codes inside an events block.
enum class ReplayEventCode : uint8_t {
  kStepSame = 0,       // a step with the same input as the step before
  kStepChanged = 1,    // a step: mask of changed input fields, then their values
  kGameMessage = 2,    // sender, addressee, size, bytes
  kSystemMessage = 3,  // sender, addressee, size, bytes
  kSessionHost = 4,    // the program the session names host for the messages after it
};

struct ReplayPlayer {
  int32_t slot = 0;
  uint32_t playerId = 0;
  std::string name;
  int32_t character = 0;
};

struct ReplayHeader {
  uint32_t formatVersion = kReplayFormatVersion;
  std::string gameVersion = kGameVersionText;
  int32_t mapNo = 0;
  uint32_t seed = 0;          // the random generator as the battle began
  int64_t startTimeMs = 0;    // wall clock, ms since 1970
  uint32_t localPlayerId = 0;  // the recording program's own player (slot 0)
  std::vector<ReplayPlayer> players;
};

struct ReplaySeat {
  uint32_t playerId = 0;
  std::string name;  // empty with no name
  bool hasName = false;
  uint32_t startSynced = 0;
  uint32_t entered = 0;
  uint32_t character = 0;
};

// Everything of the match a battle step, a drawing or a handler reads, without pointers.
struct BattleSnapshot {
  uint32_t step = 0;  // steps run before this state
  uint32_t sceneCode = kSceneBattle;
  PlayerRecord players[kSlotCount] = {};
  BombRecord shots[kSlotCount] = {};
  ReplaySeat seats[kSlotCount];
  int32_t mapNo = 0;
  uint32_t hostId = 0;
  uint32_t groupId = 0;
  GroupDataBlock groupData = {0, kPhaseNoBattle};
  std::string chatLine;
  uint32_t chatLineTimer = 0;
  bool outOfBattle[kSlotCount] = {};
  int32_t localSlot = 0;
  int32_t killerSlot = 0;
  PlayerDataBlock playerData = {0, 0};
  int32_t positionSendTick = 0;
  LastPosition lastPosition = {-1, 0, 0, 0};
  uint32_t randomSeed = 1;
  uint32_t isHost = 0;
  uint32_t localPlayerId = 0;
  std::array<uint32_t, kMapCells> tiles = {};
};

struct ReplayEvent {
  enum class Kind : uint8_t { kStep, kGameMessage, kSystemMessage, kSessionHost };
  Kind kind = Kind::kStep;
  StepInput input = {};  // a step's
  uint32_t from = 0;     // a message's; a session host event's host
  uint32_t to = 0;
  std::vector<uint8_t> bytes;
};

// A whole recording as read: the events in the order they ran, and the keyframes with the index
// of the first event after each.
struct Replay {
  ReplayHeader header;
  std::vector<BattleSnapshot> keyframes;
  std::vector<size_t> keyframeEvent;  // events[keyframeEvent[k]] is the first after keyframe k
  std::vector<ReplayEvent> events;
  uint32_t steps = 0;     // step events in all
  bool ended = false;     // the file has its end block (the battle was left in order)
};

// What a read found. ok: the file could be read as a recording at all (a header and the first
// keyframe); error: what was wrong, empty when nothing. A file cut short (a killed program) is ok
// and says so in cutShort; what came before a damaged block is kept, and error names the block.
struct ReplayReadResult {
  bool ok = false;
  bool cutShort = false;
  std::string error;
  Replay replay;
};

ReplayReadResult ReadReplay(const uint8_t* data, size_t size);
ReplayReadResult ReadReplayFile(const std::string& path);

// CRC-32 (the polynomial of zip and PNG), for the blocks.
uint32_t ReplayCrc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Encoders of the blocks, whole with kind, length and CRC; the writer and the tests use them.
std::vector<uint8_t> EncodeReplayFileStart();
std::vector<uint8_t> EncodeHeaderBlock(const ReplayHeader& header);
std::vector<uint8_t> EncodeKeyframeBlock(const BattleSnapshot& snapshot);
std::vector<uint8_t> EncodeEndBlock(uint32_t steps);

// Builds events blocks: steps as a change against the step before, messages whole. Take() gives
// the block of what was added since the last Take() (empty when nothing was).
class ReplayEventEncoder {
 public:
  void Step(const StepInput& input);
  void Message(ReplayEvent::Kind kind, uint32_t from, uint32_t to, const void* data,
               uint32_t size);
  void SessionHost(uint32_t host);
  std::vector<uint8_t> Take();
  bool Pending() const { return !payload_.empty(); }
  size_t PendingBytes() const { return payload_.size(); }

 private:
  StepInput last_ = {};
  std::vector<uint8_t> payload_;
};

}  // namespace sorumedo
