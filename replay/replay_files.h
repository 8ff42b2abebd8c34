// Where the recordings live ($XDG_DATA_HOME/sorumedo/replays/, else ~/.local/share/...), how a
// new one is named (date, time and map), how many are kept, and the list the launcher shows.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace sorumedo {

constexpr const char* kReplayExtension = ".smr";
constexpr uint32_t kDefaultReplaysKept = 50;

// The folder of the recordings (not made).
std::string ReplayDirectory();
// Makes the folder and its parents; false when that fails.
bool MakeReplayDirectory(const std::string& directory);

// "2027-01-02_22-15-03_map04.smr" for that local time and map.
std::string ReplayFileName(std::time_t when, int32_t mapNo);
// A path in directory for a new recording that does not exist yet ("..._2.smr" and on when a
// name is taken).
std::string NewReplayPath(const std::string& directory, std::time_t when, int32_t mapNo);

// Deletes the oldest recordings of the folder (by the time in their names) so that at most keep
// are left, keeping the one named keepPath whatever its age. Only files named as the game names
// them are touched.
void PruneReplays(const std::string& directory, uint32_t keep, const std::string& keepPath = {});

// One entry of the launcher's list.
struct ReplayListEntry {
  std::string path;
  std::string date;     // "2027-01-02 22:15:03"
  int32_t mapNo = -1;   // -1: unreadable
  std::string players;  // the names, ", " between
  double seconds = 0;   // the recorded length
  std::string problem;  // empty when the recording reads whole
};

// The recordings of the folder, newest first.
std::vector<ReplayListEntry> ListReplays(const std::string& directory);

}  // namespace sorumedo
