/*
 * Turns a battle recording into bytes and back. The encoders gather fields in an Out and wrap them
 * with Block; ReadReplay walks the same blocks, checks each sum and hands the payload to a decoder
 * that reads it through an In. No field is named or tagged in the bytes, so each encoder and its
 * decoder must list the same fields in the same order. The reader wants the header first, a
 * keyframe before any events, and nothing after the end block. Step inputs are stored as changes
 * against the step before, a chain that runs across blocks, and tiles as changes against the
 * loaded map.
 */
#include "replay/replay_format.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/maps.h"

namespace sorumedo {
namespace {

// --- bytes out -------------------------------------------------------------------------------

class Out {
 public:
  void Byte(uint8_t value) { bytes_.push_back(value); }
  // Seven bits a byte, lowest first, with the high bit set on all but the last byte. 300 becomes
  // AC 02: the cast keeps the low byte of 300 | 0x80, and 300 >> 7 leaves 2. Zero still takes one
  // byte; a full 64-bit value takes ten.
  void Unsigned(uint64_t value) {
    while (value >= 0x80) {
      bytes_.push_back(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<uint8_t>(value));
  }
  // Zigzag: small magnitudes of either sign stay short.
  void Signed(int64_t value) {
    // 0, -1, 1, -2 become 0, 1, 2, 3. The right shift gives all ones for a negative value, which
    // flips the doubled bits; the left shift is done unsigned so that the sign bit can fall off.
    Unsigned((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
  }
  void Text(const std::string& text) {
    Unsigned(text.size());
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  // Writes no length: the caller has to put one in front where the reader needs it.
  void Raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  // Not const, so that Block can move the buffer out instead of copying it.
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A whole block around a payload: kind, length, payload, CRC.
std::vector<uint8_t> Block(ReplayBlock kind, const std::vector<uint8_t>& payload) {
  // The sum covers kind and length as well as the payload, so it is taken before its own four
  // bytes are added. An end block for 120 steps is 04 01 78 and the sum, seven bytes in all.
  Out out;
  out.Byte(static_cast<uint8_t>(kind));
  out.Unsigned(payload.size());
  out.Raw(payload.data(), payload.size());
  const uint32_t crc = ReplayCrc32(out.bytes().data(), out.bytes().size());
  for (int i = 0; i < 4; ++i) out.Byte(static_cast<uint8_t>(crc >> (8 * i)));
  return std::move(out.bytes());
}

// --- bytes in --------------------------------------------------------------------------------

// Reads fields from a payload; the first thing that does not fit sets the failure, and every read
// after it gives zero.
class In {
 public:
  // Keeps only the pointer: the bytes must outlive the reader.
  In(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool failed() const { return failed_; }
  // A failure does not move the position to the end, so a loop has to test failed() as well or it
  // would spin on a payload that broke midway.
  bool AtEnd() const { return at_ >= size_; }
  // For rules between fields that a single read cannot check; it sets the same lasting failure as
  // a bad read.
  void Fail() { failed_ = true; }

  uint8_t Byte() {
    if (failed_ || at_ >= size_) {
      failed_ = true;
      return 0;
    }
    return data_[at_++];
  }
  uint64_t Unsigned() {
    uint64_t value = 0;
    // Ten bytes at most, at shifts 0 to 63. The tenth has room for one bit, so anything above 1
    // there would overflow. AC 02 gives 0x2C + (2 << 7) = 300.
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t byte = Byte();
      if (failed_) return 0;
      if (shift == 63 && byte > 1) break;  // more than 64 bits
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    failed_ = true;
    return 0;
  }
  int64_t Signed() {
    const uint64_t raw = Unsigned();
    // Undoes the zigzag: for raw 3 the half is 1 and the low bit makes a mask of all ones, giving
    // -2; for raw 2 the mask is zero, giving 1.
    return static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1));
  }
  // An unsigned value that must lie in 0..limit.
  uint32_t Bounded(uint64_t limit) {
    // The limit must itself fit 32 bits, or the cast would drop bits. A failed read gives 0, which
    // the callers can still use as an index or count until they look at failed().
    const uint64_t value = Unsigned();
    if (value > limit) failed_ = true;
    return failed_ ? 0 : static_cast<uint32_t>(value);
  }
  // A signed value that must lie in low..high.
  int32_t Range(int64_t low, int64_t high) {
    const int64_t value = Signed();
    if (value < low || value > high) failed_ = true;
    return failed_ ? 0 : static_cast<int32_t>(value);
  }
  // Text of at most limit bytes, with no NUL in it.
  std::string Text(size_t limit) {
    const uint64_t length = Unsigned();
    // Compares with what is left rather than adding length to at_, since a huge length could wrap
    // the sum around and pass.
    if (failed_ || length > limit || length > size_ - at_) {
      failed_ = true;
      return {};
    }
    std::string text(reinterpret_cast<const char*>(data_ + at_), static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    if (text.find('\0') != std::string::npos) {
      failed_ = true;
      return {};
    }
    return text;
  }
  std::vector<uint8_t> Bytes(size_t length) {
    // Checked before the vector is made, so a false length can neither read past the payload nor
    // ask for a large allocation.
    if (failed_ || length > size_ - at_) {
      failed_ = true;
      return {};
    }
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + length);
    at_ += length;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  // Never passes size_; the subtractions size_ - at_ rely on that.
  size_t at_ = 0;
  bool failed_ = false;
};

// --- the input fields ------------------------------------------------------------------------

constexpr int kInputFields = 11;
// This order is part of the file format: it gives the bit of each field in a changed step's mask
// and the order of the values behind it. Moving an entry would make existing recordings read their
// inputs into the wrong fields.
constexpr InputField kFields[kInputFields] = {
    &InputState::left,  &InputState::right, &InputState::up,    &InputState::down,
    &InputState::trigA, &InputState::trigB, &InputState::trigC, &InputState::trigD,
    &InputState::space, &InputState::enter, &InputState::lastKey};

// Indices 0 to 10 are the keyboard's fields and 11 to 21 the joystick's, in the same order: 2 is
// the keyboard's up, 13 the joystick's.
uint32_t& FieldOf(StepInput& input, int index) {
  InputState& record = index < kInputFields ? input.keyboardState : input.joystickState;
  return record.*kFields[index % kInputFields];
}

uint32_t FieldOf(const StepInput& input, int index) {
  const InputState& record = index < kInputFields ? input.keyboardState : input.joystickState;
  return record.*kFields[index % kInputFields];
}

// --- records ---------------------------------------------------------------------------------

// Bounds a recorded world holds to: the battle keeps players on 0..992 and shots within a step
// of -32..1024; screen places follow from them. Anything far beyond comes from no battle.
constexpr int64_t kCoordLimit = 8192;
// A count, so the highest character accepted is 14.
constexpr int64_t kCharacters = 15;

// Checks no range: a value outside what GetPlayer accepts still gets written, and the reader then
// refuses the whole keyframe.
void PutPlayer(Out& out, const PlayerRecord& p) {
  for (int32_t v : {p.state, p.character, p.x, p.y, p.screenX, p.screenY, p.life, p.shownLife,
                    p.facing, p.frameTimer, p.spare}) {
    out.Signed(v);
  }
}

// Reads in PutPlayer's order. It reports no failure itself; the fields after a bad one come out as
// zero, and DecodeKeyframe tests the reader once for all of them.
PlayerRecord GetPlayer(In& in) {
  PlayerRecord p{};
  p.state = in.Range(0, kStateAlive);
  p.character = in.Range(0, kCharacters - 1);
  p.x = in.Range(-kCoordLimit, kCoordLimit);
  p.y = in.Range(-kCoordLimit, kCoordLimit);
  p.screenX = in.Range(-kCoordLimit, kCoordLimit);
  p.screenY = in.Range(-kCoordLimit, kCoordLimit);
  p.life = in.Range(-255, 255);
  p.shownLife = in.Range(-255, 255);
  p.facing = in.Range(0, 3);
  p.frameTimer = in.Range(-kCoordLimit, kCoordLimit);
  p.spare = in.Range(INT32_MIN, INT32_MAX);
  return p;
}

// The order differs from a player's: here the character comes after the places, not before them.
void PutShot(Out& out, const BombRecord& b) {
  for (int32_t v :
       {b.state, b.x, b.y, b.screenX, b.screenY, b.character, b.direction, b.frameTimer}) {
    out.Signed(v);
  }
}

BombRecord GetShot(In& in) {
  BombRecord b{};
  b.state = in.Range(0, kStateAlive);
  b.x = in.Range(-kCoordLimit, kCoordLimit);
  b.y = in.Range(-kCoordLimit, kCoordLimit);
  b.screenX = in.Range(-kCoordLimit, kCoordLimit);
  b.screenY = in.Range(-kCoordLimit, kCoordLimit);
  b.character = in.Range(0, kCharacters - 1);
  b.direction = in.Range(0, 3);
  b.frameTimer = in.Range(-kCoordLimit, kCoordLimit);
  return b;
}

// Encoder and decoder both take their base tiles here. A keyframe lists only the cells that
// differ, so if a map's tiles change, its older keyframes are rebuilt on the new ones.
const MapTiles& PristineTiles(int32_t mapNo) { return MapTilesOf(mapNo); }

// --- blocks ----------------------------------------------------------------------------------

bool DecodeHeader(In& in, ReplayHeader* header) {
  // The version comes first and is tested before any other field, as the layout behind it is known
  // only for the accepted versions. It stays in *header on failure, where ReadReplay looks to
  // choose its message.
  header->formatVersion = in.Bounded(UINT32_MAX);
  if (in.failed() || header->formatVersion < kReplayOldestFormatVersion ||
      header->formatVersion > kReplayFormatVersion) {
    return false;
  }
  header->gameVersion = in.Text(kReplayMaxName);
  header->mapNo = in.Range(0, kMapCount - 1);
  header->seed = in.Bounded(UINT32_MAX);
  header->startTimeMs = in.Signed();
  header->localPlayerId = in.Bounded(UINT32_MAX);
  const uint32_t count = in.Bounded(kSlotCount);
  header->players.clear();
  for (uint32_t i = 0; i < count && !in.failed(); ++i) {
    ReplayPlayer player;
    player.slot = static_cast<int32_t>(in.Bounded(kSlotCount - 1));
    player.playerId = in.Bounded(UINT32_MAX);
    player.name = in.Text(kReplayMaxName);
    player.character = in.Range(0, kCharacters - 1);
    header->players.push_back(std::move(player));
  }
  // Bytes left over count as damage too, so a field added to the header needs a new format version
  // and a reader that knows it.
  return !in.failed() && in.AtEnd();
}

bool DecodeKeyframe(In& in, BattleSnapshot* s) {
  s->step = in.Bounded(kReplayMaxSteps);
  s->sceneCode = in.Bounded(UINT32_MAX);
  // The field is written as any 32-bit number, but a recording can only stand in the battle or on
  // its results.
  if (s->sceneCode != kSceneBattle && s->sceneCode != kSceneResults) in.Fail();
  for (PlayerRecord& p : s->players) p = GetPlayer(in);
  for (BombRecord& b : s->shots) b = GetShot(in);
  for (ReplaySeat& seat : s->seats) {
    seat.playerId = in.Bounded(UINT32_MAX);
    seat.hasName = in.Bounded(1) == 1;
    seat.name = in.Text(kReplayMaxName);
    // The encoder writes an empty name for a seat without one, so text here cannot come from it.
    if (!seat.hasName && !seat.name.empty()) in.Fail();
    seat.startSynced = in.Bounded(UINT32_MAX);
    seat.entered = in.Bounded(UINT32_MAX);
    seat.character = in.Bounded(kCharacters - 1);
  }
  s->mapNo = in.Range(0, kMapCount - 1);
  s->hostId = in.Bounded(UINT32_MAX);
  s->groupId = in.Bounded(UINT32_MAX);
  s->groupData.mapNo = static_cast<uint8_t>(in.Bounded(kMapCount - 1));
  s->groupData.phase = static_cast<uint8_t>(in.Bounded(255));
  s->chatLine = in.Text(kChatLineSize - 1);
  s->chatLineTimer = in.Bounded(kChatLineSteps);
  const uint32_t out = in.Bounded(255);
  // Bit n stands for slot n: 3 means slots 0 and 1 are out.
  for (int slot = 0; slot < kSlotCount; ++slot) s->outOfBattle[slot] = (out >> slot) & 1;
  s->localSlot = in.Range(0, kSlotCount - 1);
  // Unlike localSlot, this one may be -1.
  s->killerSlot = in.Range(-1, kSlotCount - 1);
  s->playerData.character = static_cast<uint8_t>(in.Bounded(255));
  s->playerData.entered = static_cast<uint8_t>(in.Bounded(255));
  s->positionSendTick = in.Range(INT32_MIN, INT32_MAX);
  s->lastPosition.x = in.Range(INT32_MIN, INT32_MAX);
  s->lastPosition.y = in.Range(INT32_MIN, INT32_MAX);
  s->lastPosition.life = in.Range(INT32_MIN, INT32_MAX);
  s->lastPosition.character = in.Range(INT32_MIN, INT32_MAX);
  s->randomSeed = in.Bounded(UINT32_MAX);
  s->isHost = in.Bounded(1);
  s->localPlayerId = in.Bounded(UINT32_MAX);
  // Stops here on a bad field, before a whole map is laid out for a snapshot that will be thrown
  // away.
  if (in.failed()) return false;
  const MapTiles& pristine = PristineTiles(s->mapNo);
  for (int cell = 0; cell < kMapCells; ++cell) s->tiles[cell] = pristine[cell];
  const uint32_t changed = in.Bounded(kMapCells);
  // Starts below cell 0 so that 0 can be the first one listed, and is signed and 64 bits wide so
  // that -1 compares as smaller. Cells 4, 9 pass; 9, 9 and 9, 4 fail.
  int64_t previous = -1;
  for (uint32_t i = 0; i < changed && !in.failed(); ++i) {
    const uint32_t cell = in.Bounded(kMapCells - 1);
    const uint32_t tile = in.Bounded(kTileCodeCount - 1);
    if (static_cast<int64_t>(cell) <= previous) in.Fail();  // cells in rising order, once each
    previous = cell;
    if (!in.failed()) s->tiles[cell] = tile;
  }
  return !in.failed() && in.AtEnd();
}

// *last and *steps belong to the whole file, not to this block: the first step of a block is a
// change against the last step of the block before. Events are added as they are read, so a false
// return leaves those before the bad one in *events.
bool DecodeEvents(In& in, std::vector<ReplayEvent>* events, StepInput* last, uint32_t* steps) {
  while (!in.AtEnd() && !in.failed()) {
    ReplayEvent event;
    const uint8_t code = in.Byte();
    switch (static_cast<ReplayEventCode>(code)) {
      case ReplayEventCode::kStepSame:
        // The event's kind is kStep from the start, so the two step cases set only the input.
        event.input = *last;
        break;
      case ReplayEventCode::kStepChanged: {
        // One bit for each of the 22 fields, so at most 4194303. Mask 5 means new values for the
        // keyboard's left and up follow, in that order; the other 20 fields keep their value from
        // the step before.
        const uint32_t mask = in.Bounded((1u << (2 * kInputFields)) - 1);
        if (mask == 0) in.Fail();  // a change of nothing is written as the same step
        event.input = *last;
        for (int field = 0; field < 2 * kInputFields; ++field) {
          if ((mask >> field) & 1) FieldOf(event.input, field) = in.Bounded(UINT32_MAX);
        }
        break;
      }
      case ReplayEventCode::kGameMessage:
      case ReplayEventCode::kSystemMessage: {
        event.kind = code == static_cast<uint8_t>(ReplayEventCode::kGameMessage)
                         ? ReplayEvent::Kind::kGameMessage
                         : ReplayEvent::Kind::kSystemMessage;
        event.from = in.Bounded(UINT32_MAX);
        event.to = in.Bounded(UINT32_MAX);
        const uint32_t size = in.Bounded(kReplayMaxMessage);
        // The encoder skips empty messages, so a size of 0 is damage.
        if (size == 0) in.Fail();
        event.bytes = in.Bytes(size);
        break;
      }
      case ReplayEventCode::kSessionHost:
        event.kind = ReplayEvent::Kind::kSessionHost;
        event.from = in.Bounded(UINT32_MAX);
        break;
      default:
        in.Fail();
        break;
    }
    if (in.failed()) return false;
    if (event.kind == ReplayEvent::Kind::kStep) {
      // The step that would pass the limit is not added, and its block counts as damaged.
      if (*steps >= kReplayMaxSteps) return false;
      *last = event.input;
      ++*steps;
    }
    events->push_back(std::move(event));
  }
  return !in.failed();
}

// The offset counts from the start of the file. Text beyond 159 characters is cut off.
std::string At(const char* what, size_t offset) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s (block at byte %zu)", what, offset);
  return text;
}

}  // namespace

// Works byte by byte from a table built on the first call. Inverting on the way in and out lets a
// sum be continued: passing the result for one piece as crc for the next gives the sum of both
// together. With size 0 it returns crc unchanged.
uint32_t ReplayCrc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// The magic stands outside the blocks, with no length or sum of its own; it has to be the first
// thing in the file.
std::vector<uint8_t> EncodeReplayFileStart() {
  return std::vector<uint8_t>(std::begin(kReplayMagic), std::end(kReplayMagic));
}

std::vector<uint8_t> EncodeHeaderBlock(const ReplayHeader& header) {
  Out out;
  out.Unsigned(header.formatVersion);
  // Names are cut by bytes to the reader's limit; a longer one would make In::Text refuse the
  // whole header.
  out.Text(header.gameVersion.substr(0, kReplayMaxName));
  out.Signed(header.mapNo);
  out.Unsigned(header.seed);
  out.Signed(header.startTimeMs);
  out.Unsigned(header.localPlayerId);
  // Players beyond kSlotCount are left out, since the reader refuses a larger count.
  const size_t count = header.players.size() < kSlotCount ? header.players.size() : kSlotCount;
  out.Unsigned(count);
  for (size_t i = 0; i < count; ++i) {
    const ReplayPlayer& player = header.players[i];
    // The slot must be 0 or more: -1 would be written as 4294967295, which DecodeHeader rejects.
    out.Unsigned(static_cast<uint32_t>(player.slot));
    out.Unsigned(player.playerId);
    out.Text(player.name.substr(0, kReplayMaxName));
    out.Signed(player.character);
  }
  return Block(ReplayBlock::kHeader, out.bytes());
}

// Mirrors DecodeKeyframe field for field and does not check ranges itself. s.step must be the
// number of steps written before this block, because the reader compares it with its own count.
std::vector<uint8_t> EncodeKeyframeBlock(const BattleSnapshot& s) {
  Out out;
  out.Unsigned(s.step);
  out.Unsigned(s.sceneCode);
  for (const PlayerRecord& p : s.players) PutPlayer(out, p);
  for (const BombRecord& b : s.shots) PutShot(out, b);
  for (const ReplaySeat& seat : s.seats) {
    out.Unsigned(seat.playerId);
    out.Unsigned(seat.hasName ? 1 : 0);
    // Without hasName the text is left empty whatever name holds, as the reader insists on that
    // pairing.
    out.Text(seat.hasName ? seat.name.substr(0, kReplayMaxName) : std::string());
    out.Unsigned(seat.startSynced);
    out.Unsigned(seat.entered);
    out.Unsigned(seat.character);
  }
  out.Signed(s.mapNo);
  out.Unsigned(s.hostId);
  out.Unsigned(s.groupId);
  out.Unsigned(s.groupData.mapNo);
  out.Unsigned(s.groupData.phase);
  out.Text(s.chatLine.substr(0, kChatLineSize - 1));
  out.Unsigned(s.chatLineTimer);
  uint32_t outBits = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (s.outOfBattle[slot]) outBits |= 1u << slot;
  }
  out.Unsigned(outBits);
  out.Signed(s.localSlot);
  out.Signed(s.killerSlot);
  out.Unsigned(s.playerData.character);
  out.Unsigned(s.playerData.entered);
  out.Signed(s.positionSendTick);
  out.Signed(s.lastPosition.x);
  out.Signed(s.lastPosition.y);
  out.Signed(s.lastPosition.life);
  out.Signed(s.lastPosition.character);
  out.Unsigned(s.randomSeed);
  out.Unsigned(s.isHost);
  out.Unsigned(s.localPlayerId);
  // The tiles as the cells that differ from the map as it is loaded: mostly the broken trees.
  const MapTiles& pristine = PristineTiles(s.mapNo);
  uint32_t changed = 0;
  // The count goes in front of the list, so the cells are compared once to count them and again to
  // write them. With cell 5 alone changed to tile 2, the bytes are 01 05 02.
  for (int cell = 0; cell < kMapCells; ++cell) changed += s.tiles[cell] != pristine[cell];
  out.Unsigned(changed);
  for (int cell = 0; cell < kMapCells; ++cell) {
    if (s.tiles[cell] == pristine[cell]) continue;
    out.Unsigned(static_cast<uint32_t>(cell));
    out.Unsigned(s.tiles[cell]);
  }
  return Block(ReplayBlock::kKeyframe, out.bytes());
}

// steps must equal the number of step events in the file, or the reader reports the end block as
// wrong and does not mark the recording as ended.
std::vector<uint8_t> EncodeEndBlock(uint32_t steps) {
  Out out;
  out.Unsigned(steps);
  return Block(ReplayBlock::kEnd, out.bytes());
}

// Compares with last_, which starts out empty just as the reader's own copy does, so a first step
// with no input is already a single byte 00. If only the keyboard's left goes from 0 to 1, the
// step is 01 01 01: code, mask, value.
void ReplayEventEncoder::Step(const StepInput& input) {
  uint32_t mask = 0;
  for (int field = 0; field < 2 * kInputFields; ++field) {
    if (FieldOf(input, field) != FieldOf(last_, field)) mask |= 1u << field;
  }
  Out out;
  if (mask == 0) {
    out.Byte(static_cast<uint8_t>(ReplayEventCode::kStepSame));
  } else {
    out.Byte(static_cast<uint8_t>(ReplayEventCode::kStepChanged));
    out.Unsigned(mask);
    for (int field = 0; field < 2 * kInputFields; ++field) {
      if ((mask >> field) & 1) out.Unsigned(FieldOf(input, field));
    }
  }
  // Kept for the next call, and also across Take(), since the reader does not start over at a
  // block or a keyframe.
  last_ = input;
  payload_.insert(payload_.end(), out.bytes().begin(), out.bytes().end());
}

void ReplayEventEncoder::Message(ReplayEvent::Kind kind, uint32_t from, uint32_t to,
                                 const void* data, uint32_t size) {
  // An empty block is not written (the handlers drop it). The handlers read a few bytes of a
  // message at most, so one longer than any message is kept only as far as a reader takes it.
  if (data == nullptr || size == 0) return;
  // Cut before the size is written, so that the size and the bytes behind it agree.
  if (size > kReplayMaxMessage) size = kReplayMaxMessage;
  Out out;
  out.Byte(static_cast<uint8_t>(kind == ReplayEvent::Kind::kSystemMessage
                                    ? ReplayEventCode::kSystemMessage
                                    : ReplayEventCode::kGameMessage));
  out.Unsigned(from);
  out.Unsigned(to);
  out.Unsigned(size);
  out.Raw(data, size);
  payload_.insert(payload_.end(), out.bytes().begin(), out.bytes().end());
}

// Holds for the messages that follow it, so it has to be added before the first message sent under
// the new host.
void ReplayEventEncoder::SessionHost(uint32_t host) {
  Out out;
  out.Byte(static_cast<uint8_t>(ReplayEventCode::kSessionHost));
  out.Unsigned(host);
  payload_.insert(payload_.end(), out.bytes().begin(), out.bytes().end());
}

// Does not split: the caller must take the events before they outgrow kReplayMaxBlock, which
// PendingBytes() helps with. The blocks must be written in the order taken, with none left out,
// because each builds on the last input of the one before. Pending steps also have to be written
// before a keyframe, whose step number counts them.
std::vector<uint8_t> ReplayEventEncoder::Take() {
  if (payload_.empty()) return {};
  std::vector<uint8_t> block = Block(ReplayBlock::kEvents, payload_);
  payload_.clear();
  return block;
}

ReplayReadResult ReadReplay(const uint8_t* data, size_t size) {
  ReplayReadResult result;
  Replay& replay = result.replay;
  if (data == nullptr || size < sizeof(kReplayMagic) ||
      std::memcmp(data, kReplayMagic, sizeof(kReplayMagic)) != 0) {
    result.error = "not a Sorumedo battle recording";
    return result;
  }
  size_t at = sizeof(kReplayMagic);
  bool haveHeader = false;
  StepInput last = {};
  while (at < size) {
    const size_t blockStart = at;
    // No block has kind 0: here the recorder's room begins (zeros to the end of the file of a
    // program that was killed), or a block whose kind, stored last, was not there yet.
    if (data[at] == 0) {
      // Only a nonzero byte further on sets cutShort. Zeros up to the end leave it false, so a
      // missing end block then shows only in replay.ended.
      for (size_t i = at; i < size && !result.cutShort; ++i) result.cutShort = data[i] != 0;
      break;
    }
    In frame(data + at, size - at);
    const uint8_t kind = frame.Byte();
    const uint64_t length = frame.Unsigned();
    // A block that runs past the end of the file: a program stopped while writing it.
    const size_t lengthBytes = [&] {
      // Counts the bytes Out::Unsigned uses for this length: 1 up to 127, 2 for 300.
      size_t n = 1;
      for (uint64_t v = length; v >= 0x80; v >>= 7) ++n;
      return n;
    }();
    if (frame.failed() || length > kReplayMaxBlock) {
      // Kind and length take at most 11 bytes. With fewer left, the length may simply have been
      // cut off by the end of the file; with 11 or more, a failed read means the length itself is
      // bad.
      if (frame.failed() && size - at < 1 + 10) {
        result.cutShort = true;
        break;
      }
      result.error = At("a block's length is damaged", blockStart);
      break;
    }
    // Kind, length, payload and the four bytes of the sum. It cannot overflow, as length was held
    // to kReplayMaxBlock above.
    const size_t whole = 1 + lengthBytes + static_cast<size_t>(length) + 4;
    if (whole > size - at) {
      result.cutShort = true;
      break;
    }
    const uint8_t* block = data + at;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(block[whole - 4 + i]) << (8 * i);
    // Tested before anything is decoded, so what a decoder refuses afterwards was written that
    // way, not changed later.
    if (ReplayCrc32(block, whole - 4) != stored) {
      result.error = At("a block is damaged (its check sum does not match)", blockStart);
      break;
    }
    at += whole;
    // Limited to this block's payload, so a decoder cannot run on into the sum or the next block.
    In payload(block + 1 + lengthBytes, static_cast<size_t>(length));
    if (!haveHeader) {
      // Only the first block may be a header; a second one falls through to the unknown kinds
      // below.
      if (kind != static_cast<uint8_t>(ReplayBlock::kHeader) ||
          !DecodeHeader(payload, &replay.header)) {
        result.error = replay.header.formatVersion < kReplayOldestFormatVersion ||
                               replay.header.formatVersion > kReplayFormatVersion
                           ? "a recording of another format version"
                           : At("the header is damaged", blockStart);
        break;
      }
      haveHeader = true;
      continue;
    }
    // What was read up to the end block is kept, and only the error tells of the extra blocks.
    if (replay.ended) {
      result.error = At("blocks after the end", blockStart);
      break;
    }
    bool good = false;
    switch (static_cast<ReplayBlock>(kind)) {
      case ReplayBlock::kKeyframe: {
        BattleSnapshot snapshot;
        // Ties the state to its place among the steps. The first keyframe must therefore have step
        // 0, as no events are accepted before it.
        good = DecodeKeyframe(payload, &snapshot) && snapshot.step == replay.steps;
        if (good) {
          replay.keyframes.push_back(std::move(snapshot));
          // The index of the next event to be read; it equals events.size() when none follows.
          replay.keyframeEvent.push_back(replay.events.size());
        }
        break;
      }
      case ReplayBlock::kEvents:
        // Events come only after the first keyframe: that is the state they act on.
        good = !replay.keyframes.empty() &&
               DecodeEvents(payload, &replay.events, &last, &replay.steps);
        break;
      case ReplayBlock::kEnd: {
        const uint32_t steps = payload.Bounded(kReplayMaxSteps);
        good = !payload.failed() && payload.AtEnd() && steps == replay.steps;
        replay.ended = good;
        break;
      }
      default:
        break;
    }
    if (!good) {
      result.error = At(kind == static_cast<uint8_t>(ReplayBlock::kKeyframe)
                            ? "a keyframe holds a state no battle has"
                        : kind == static_cast<uint8_t>(ReplayBlock::kEvents)
                            ? "a block of steps and messages is damaged"
                        : kind == static_cast<uint8_t>(ReplayBlock::kEnd)
                            ? "the end block does not match the steps"
                            : "a block of an unknown kind",
                        blockStart);
      break;
    }
  }
  if (!haveHeader) {
    // An error found in a block says more, so it is not replaced. It is empty here when the file
    // just stops too early, for example right after the magic.
    if (result.error.empty()) result.error = "the recording has no header";
    return result;
  }
  if (replay.keyframes.empty()) {
    if (result.error.empty()) result.error = "the recording has no battle state";
    return result;
  }
  // A damaged block cuts the events: keep whole steps only (a message after the last step would
  // act at a moment the recording no longer reaches).
  while (!replay.events.empty() && replay.events.back().kind != ReplayEvent::Kind::kStep &&
         !replay.ended) {
    replay.events.pop_back();
  }
  // Drops keyframes that stood after trimmed messages. With events step, message and a keyframe at
  // index 2, trimming leaves one event, so that keyframe goes, while one at index 1 stays. The
  // first keyframe is at index 0 and so is never dropped.
  while (replay.keyframeEvent.size() > 0 && replay.keyframeEvent.back() > replay.events.size()) {
    replay.keyframeEvent.pop_back();
    replay.keyframes.pop_back();
  }
  result.ok = !replay.keyframes.empty();
  return result;
}

// Loads the whole file into memory and leaves every check of its contents to ReadReplay. The
// result holds its own copies, so the buffer may go when this returns.
ReplayReadResult ReadReplayFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ReplayReadResult result;
    result.error = "cannot open " + path;
    return result;
  }
  file.seekg(0, std::ios::end);
  // A position that cannot be told comes back as -1, which has to be refused before the length is
  // turned into a size_t.
  const std::streamoff length = file.tellg();
  file.seekg(0, std::ios::beg);
  // Four hours of steps with every message are far below this.
  if (length < 0 || length > (std::streamoff{1} << 30)) {
    ReplayReadResult result;
    result.error = path + " is too large for a recording";
    return result;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // An empty file skips the read and goes on to ReadReplay, which refuses it for having no magic.
  if (length > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), length)) {
    ReplayReadResult result;
    result.error = "cannot read " + path;
    return result;
  }
  return ReadReplay(bytes.data(), bytes.size());
}

}  // namespace sorumedo
