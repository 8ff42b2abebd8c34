#include "replay/recorder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/error_log.h"
#include "replay/snapshot.h"

namespace sorumedo {
namespace {

// Messages piled up between two steps go out in blocks a reader takes.
constexpr size_t kFlushBytes = kReplayMaxBlock / 2;

}  // namespace

ReplayHeader HeaderOfMatch(const Match& match, const SessionContext& context) {
  ReplayHeader header;
  header.mapNo = match.mapNo;
  header.seed = match.battle.randomSeed;
  header.startTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  header.localPlayerId = context.localPlayerId;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const NetPlayerRecord& net = match.NetPlayerTable[slot];
    if (net.playerId == 0) continue;
    ReplayPlayer player;
    player.slot = slot;
    player.playerId = net.playerId;
    player.name = net.name != nullptr ? net.name : "";
    player.character = match.PlayerTable[slot].character;
    header.players.push_back(std::move(player));
  }
  return header;
}

bool ReplayRecorder::Begin(const std::string& path, const ReplayHeader& header,
                           const Match& match, const SessionContext& context) {
  End();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    // A name taken (another program of this computer began a battle in the same second) is the
    // caller's to try again with the next; anything else is a failure.
    if (errno != EEXIST) ErrorLog("Failed Create Replay", static_cast<uint32_t>(errno));
    return false;
  }
  fd_ = fd;
  path_ = path;
  steps_ = 0;
  hostWritten_ = false;
  used_ = 0;
  events_ = ReplayEventEncoder{};
  std::vector<uint8_t> start = EncodeReplayFileStart();
  const std::vector<uint8_t> head = EncodeHeaderBlock(header);
  const std::vector<uint8_t> key = EncodeKeyframeBlock(TakeSnapshot(match, context, 0));
  start.insert(start.end(), head.begin(), head.end());
  start.insert(start.end(), key.begin(), key.end());
  return Write(start);
}

void ReplayRecorder::Step(const Match& match, const SessionContext& context,
                          const StepInput& input) {
  if (fd_ < 0) return;
  if (steps_ >= kReplayMaxSteps) {
    End();  // a reader takes no more
    return;
  }
  std::vector<uint8_t> bytes = events_.Take();
  if (steps_ > 0 && steps_ % kKeyframeSteps == 0) {
    const std::vector<uint8_t> key = EncodeKeyframeBlock(TakeSnapshot(match, context, steps_));
    bytes.insert(bytes.end(), key.begin(), key.end());
  }
  events_.Step(input);
  ++steps_;
  const std::vector<uint8_t> step = events_.Take();
  bytes.insert(bytes.end(), step.begin(), step.end());
  Write(bytes);
}

void ReplayRecorder::Message(ReplayEvent::Kind kind, uint32_t from, uint32_t to,
                             const void* data, uint32_t size) {
  if (fd_ < 0) return;
  events_.Message(kind, from, to, data, size);
  if (events_.PendingBytes() >= kFlushBytes) Flush();
}

void ReplayRecorder::SessionHost(uint32_t host) {
  if (fd_ < 0 || (hostWritten_ && host == host_)) return;
  hostWritten_ = true;
  host_ = host;
  events_.SessionHost(host);
}

void ReplayRecorder::Flush() { Write(events_.Take()); }

void ReplayRecorder::End() {
  if (fd_ < 0) return;
  std::vector<uint8_t> bytes = events_.Take();
  const std::vector<uint8_t> end = EncodeEndBlock(steps_);
  bytes.insert(bytes.end(), end.begin(), end.end());
  if (Write(bytes) && ftruncate(fd_, static_cast<off_t>(used_)) != 0) {
    ErrorLog("Failed Write Replay", static_cast<uint32_t>(errno));  // the room stays: it reads
  }
  Abandon();
}

void ReplayRecorder::Abandon() {
  if (fd_ < 0) return;
  if (map_ != nullptr) munmap(map_, mapped_);
  map_ = nullptr;
  mapped_ = 0;
  close(fd_);
  fd_ = -1;
}

bool ReplayRecorder::Reserve(size_t size) {
  if (size <= mapped_) return true;
  const size_t grown = (size + kReplayRoomBytes - 1) / kReplayRoomBytes * kReplayRoomBytes;
  // Allocated on the disk now, so that a full disk is an error here and not a fault of a store
  // into the mapping.
  int failed = 0;
  do {
    failed = posix_fallocate(fd_, static_cast<off_t>(mapped_),
                             static_cast<off_t>(grown - mapped_));
  } while (failed == EINTR);
  if (failed != 0) {
    ErrorLog("Failed Write Replay", static_cast<uint32_t>(failed));
    return false;
  }
  void* map = map_ == nullptr
                  ? mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)
                  : mremap(map_, mapped_, grown, MREMAP_MAYMOVE);
  if (map == MAP_FAILED) {
    ErrorLog("Failed Write Replay", static_cast<uint32_t>(errno));
    return false;
  }
  map_ = static_cast<uint8_t*>(map);
  mapped_ = grown;
  return true;
}

bool ReplayRecorder::Write(const std::vector<uint8_t>& bytes) {
  if (fd_ < 0) return false;
  if (bytes.empty()) return true;
  if (!Reserve(used_ + bytes.size())) {
    // A full disk or a vanished folder: the battle goes on, the recording stops where the
    // file is still whole.
    Abandon();
    return false;
  }
  // The first block's kind last: until it is stored, a reader (or what a kill leaves) sees a
  // zero there, the end of what was written, and never a block half there.
  std::memcpy(map_ + used_ + 1, bytes.data() + 1, bytes.size() - 1);
  std::atomic_signal_fence(std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_release);
  map_[used_] = bytes[0];
  used_ += bytes.size();
  return true;
}

}  // namespace sorumedo
