/*
 * Decides where recordings live and what they are called, limits how many are kept and builds the
 * list to choose from. Names start with the local time, largest unit first, so sorting them as
 * text orders them by time, which both the pruning and the listing rely on. The name builder and
 * the name check must change together, or new recordings would no longer be pruned. Apart from
 * making the directory, file system errors are not reported: a directory that can't be read just
 * gives no names.
 */
#include "replay/replay_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "replay/replay_format.h"

namespace sorumedo {
namespace {

namespace fs = std::filesystem;

// Whether a file name is one the game gave: "YYYY-MM-DD_HH-MM-SS_mapNN" with an optional "_n",
// then the extension.
bool IsReplayName(const std::string& name) {
  const std::string ext = kReplayExtension;
  // The pattern is 25 characters long, so this length test keeps both name[i] and the substr
  // length below in range.
  if (name.size() < 25 + ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
    return false;
  const char* pattern = "dddd-dd-dd_dd-dd-dd_mapdd";
  for (size_t i = 0; pattern[i] != '\0'; ++i) {
    const char c = name[i];
    // A 'd' stands for one digit and anything else for itself; digits are not checked as a date,
    // so month 99 passes.
    if (pattern[i] == 'd' ? (c < '0' || c > '9') : c != pattern[i]) return false;
  }
  const std::string rest = name.substr(25, name.size() - 25 - ext.size());
  if (rest.empty()) return true;
  if (rest[0] != '_' || rest.size() < 2) return false;
  return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string DateText(int64_t ms) {
  const std::time_t when = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

// A relative XDG_DATA_HOME is ignored, as if unset; with HOME unset or empty too, the path starts
// at the working directory.
std::string ReplayDirectory() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.local/share";
  }
  return base + "/sorumedo/replays";
}

bool MakeReplayDirectory(const std::string& directory) {
  std::error_code error;
  fs::create_directories(directory, error);
  // The answer is whether the directory is there now, so one that existed before counts as
  // success.
  return fs::is_directory(directory, error);
}

std::string ReplayFileName(std::time_t when, int32_t mapNo) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
  char name[64];
  // The remainder keeps the map to two digits, as IsReplayName expects: map 7 gives "map07", 123
  // gives "map23".
  std::snprintf(name, sizeof(name), "%s_map%02d%s", stamp, static_cast<int>(mapNo % 100),
                kReplayExtension);
  return name;
}

std::string NewReplayPath(const std::string& directory, std::time_t when, int32_t mapNo) {
  const std::string name = ReplayFileName(when, mapNo);
  std::string path = directory + "/" + name;
  const std::string stem = name.substr(0, name.size() - std::strlen(kReplayExtension));
  std::error_code error;
  // The first free name wins: plain, then "_2" up to "_999". Nothing is created here, so another
  // program can still take the name before the caller does.
  for (int n = 2; fs::exists(path, error) && n < 1000; ++n) {
    path = directory + "/" + stem + "_" + std::to_string(n) + kReplayExtension;
  }
  return path;
}

void PruneReplays(const std::string& directory, uint32_t keep, const std::string& keepPath) {
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsReplayName(name) && it->is_regular_file(error)) names.push_back(name);
  }
  // The names begin with the time: their order is the age, oldest first.
  std::sort(names.begin(), names.end());
  size_t excess = names.size() > keep ? names.size() - keep : 0;
  for (size_t i = 0; i < names.size() && excess > 0; ++i) {
    const std::string path = directory + "/" + names[i];
    // The kept file is skipped without lowering the excess, so the next oldest goes instead. The
    // comparison is textual: keepPath must be spelled as directory, "/" and name.
    if (path == keepPath) continue;
    fs::remove(path, error);
    --excess;
  }
}

std::vector<ReplayListEntry> ListReplays(const std::string& directory) {
  std::vector<ReplayListEntry> list;
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The extension alone is enough here, so a renamed recording is listed though PruneReplays
    // leaves it alone.
    if (name.size() > std::strlen(kReplayExtension) &&
        name.compare(name.size() - std::strlen(kReplayExtension), std::string::npos,
                     kReplayExtension) == 0 &&
        it->is_regular_file(error)) {
      names.push_back(name);
    }
  }
  // Sorting through reverse iterators puts the newest name first.
  std::sort(names.rbegin(), names.rend());
  for (const std::string& name : names) {
    ReplayListEntry entry;
    entry.path = directory + "/" + name;
    const ReplayReadResult read = ReadReplayFile(entry.path);
    if (read.ok) {
      const ReplayHeader& header = read.replay.header;
      entry.date = DateText(header.startTimeMs);
      entry.mapNo = header.mapNo;
      for (const ReplayPlayer& player : header.players) {
        if (!entry.players.empty()) entry.players += ", ";
        entry.players += player.name;
      }
      // Sixty steps make one second: 5400 steps show as 90.
      entry.seconds = read.replay.steps / 60.0;
    } else {
      // An unreadable file stays in the list under its file name, with the reader's error as its
      // problem.
      entry.date = name;
    }
    entry.problem = read.error;
    if (entry.problem.empty() && read.cutShort) entry.problem = "cut short";
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace sorumedo
