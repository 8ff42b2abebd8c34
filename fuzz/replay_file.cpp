// Fuzzes the reading of a battle recording: any bytes, read as a file of the replays folder would
// be. A read either fails with a message or gives a recording that holds together (keyframes in
// order, each before the events it starts, the step counts matching), whose every keyframe can be
// put into the match. An input whose first byte is odd has every block's check sum made right
// before it is read, so that the fuzzer reaches the decoders behind the check sums as well; the
// rest of the input is the file. A recording that reads is then played: through once, back to
// its middle and on to its end, as the playback's seeks do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/state.h"
#include "net/session_context.h"
#include "replay/playback.h"
#include "replay/replay_format.h"
#include "replay/snapshot.h"

using namespace sorumedo;

namespace {

// Walks the blocks as the reader frames them and writes each one's CRC-32 anew.
void MendCheckSums(std::vector<uint8_t>& file) {
  size_t at = sizeof(kReplayMagic);
  while (at + 1 < file.size()) {
    size_t length = 0;
    size_t p = at + 1;
    int shift = 0;
    while (p < file.size() && shift < 35) {
      length |= static_cast<size_t>(file[p] & 0x7f) << shift;
      shift += 7;
      if ((file[p++] & 0x80) == 0) break;
    }
    if (length > kReplayMaxBlock || p + length + 4 > file.size()) return;
    const uint32_t crc = ReplayCrc32(file.data() + at, p + length - at);
    for (int i = 0; i < 4; ++i) file[p + length + i] = static_cast<uint8_t>(crc >> (8 * i));
    at = p + length + 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if (data[0] & 1) MendCheckSums(file);
  const ReplayReadResult read = ReadReplay(file.data(), file.size());
  if (!read.ok) {
    if (read.error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const Replay& replay = read.replay;
  if (replay.keyframes.empty() || replay.keyframes.size() != replay.keyframeEvent.size())
    std::abort();
  uint32_t steps = 0;
  size_t next = 0;
  for (size_t i = 0; i <= replay.events.size(); ++i) {
    while (next < replay.keyframes.size() && replay.keyframeEvent[next] == i) {
      if (replay.keyframes[next].step != steps) std::abort();
      ++next;
    }
    if (i < replay.events.size() && replay.events[i].kind == ReplayEvent::Kind::kStep) ++steps;
  }
  if (next != replay.keyframes.size() || steps != replay.steps) std::abort();
  for (const BattleSnapshot& key : replay.keyframes) {
    SessionContext context{};
    MatchLock match = GameLock();
    if (!ApplySnapshot(key, *match, context)) std::abort();
    const BattleSnapshot again = TakeSnapshot(*match, context, key.step);
    if (!SameBattle(key, again)) std::abort();
  }
  ReplayPlayback playback(read.replay);
  MatchLock match = GameLock();
  if (!playback.Start(*match)) std::abort();
  playback.SeekTo(*match, playback.Length() / 2);
  if (playback.Position() != playback.Length() / 2) std::abort();
  while (playback.Forward(*match)) {
  }
  if (playback.Position() != playback.Length()) std::abort();
  return 0;
}
