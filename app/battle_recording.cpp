#include "app/battle_recording.h"

#include <cerrno>
#include <ctime>

#include "base/error_log.h"

namespace sorumedo {

void BattleRecording::BattleBegins(const Match& match, const SessionContext& context) {
  BattleLeft();
  if (kept_ == 0) return;
  const std::string directory = directory_.empty() ? ReplayDirectory() : directory_;
  if (!MakeReplayDirectory(directory)) {
    ErrorLog("Failed Create Replay Folder", 0);
    return;
  }
  // Programs of one computer that share the folder may take a name between our look and our
  // make: the next free one is tried then.
  std::string path;
  for (int tries = 0; tries < 8; ++tries) {
    path = NewReplayPath(directory, std::time(nullptr), match.mapNo);
    if (recorder_.Begin(path, HeaderOfMatch(match, context), match, context)) break;
    if (errno != EEXIST) return;
  }
  if (!recorder_.Recording()) return;
  lastPath_ = path;
  // The oldest go once the new one is there; the new one is never among them.
  PruneReplays(directory, kept_, path);
}

void BattleRecording::Step(const Match& match, const SessionContext& context,
                           const StepInput& input) {
  recorder_.Step(match, context, input);
}

void BattleRecording::Message(const Match& match, bool system, uint32_t from, uint32_t to,
                              const void* block, uint32_t size) {
  if (!recorder_.Recording()) return;
  if (match.SceneCode != kSceneBattle && match.SceneCode != kSceneResults) {
    BattleLeft();
    return;
  }
  recorder_.Message(system ? ReplayEvent::Kind::kSystemMessage : ReplayEvent::Kind::kGameMessage,
                    from, to, block, size);
}

void BattleRecording::BattleLeft() { recorder_.End(); }

}  // namespace sorumedo
