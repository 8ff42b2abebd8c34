/*
 * Covers both ends of a replay run: starting this program again as a child on a recording, and, in
 * a program started that way, turning the command line into a ReplayCommand and playing a check
 * without a window. The launch filters the environment first, then lays out the arguments in the
 * order the parser accepts, options before the path. The check reads the file, holds the match
 * lock while it steps the playback to its end, and turns the outcome into one line and an exit
 * code. Steps and seconds convert at 60 steps a second.
 */
#include "app/replay_mode.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/trace.h"
#include "base/error_log.h"
#include "base/state.h"
#include "replay/playback.h"
#include "replay/replay_format.h"

namespace sorumedo {
namespace {

constexpr const char* kReplayFlag = "--replay";

// The next word of text (up to a space) and the rest after it.
std::string NextWord(const char** text) {
  while (**text == ' ') ++*text;
  // At the end of the text the word comes back empty and the pointer rests on the terminator, so
  // callers can test for a missing word.
  const char* end = std::strchr(*text, ' ');
  std::string word = end != nullptr ? std::string(*text, end) : std::string(*text);
  *text = end != nullptr ? end : *text + std::strlen(*text);
  return word;
}

}  // namespace

std::vector<std::string> InstantReplayArguments(const std::string& program,
                                                const std::string& path) {
  char seconds[16];
  std::snprintf(seconds, sizeof(seconds), "%g", kInstantReplaySeconds);
  // The path goes last because the parser takes everything after the options as the file name.
  return {program, "--replay", "--from-end", seconds, path};
}

// The names carry their '=' so that only whole variable names match. For example,
// SORUMEDO_INSTANT_REPLAY_TRACE=a.txt leaves as SORUMEDO_TRACE=a.txt, while an inherited
// SORUMEDO_TRACE=b.txt is dropped.
std::vector<std::string> InstantReplayEnvironment(const std::vector<std::string>& environment) {
  // The run's script and trace are this program's; where its window goes too. The instant
  // replay's own script and trace, when a run names them, become the replay's.
  constexpr const char* kDropped[] = {"SORUMEDO_SCRIPT=", "SORUMEDO_TRACE=",
                                      "SORUMEDO_WINDOW_POS=", "SORUMEDO_WINDOW_TILE="};
  constexpr struct {
    const char* from;
    const char* to;
  } kHandedOn[] = {{"SORUMEDO_INSTANT_REPLAY_SCRIPT=", "SORUMEDO_SCRIPT="},
                   {"SORUMEDO_INSTANT_REPLAY_TRACE=", "SORUMEDO_TRACE="}};
  std::vector<std::string> kept;
  std::vector<std::string> handedOn;
  for (const std::string& entry : environment) {
    bool keep = true;
    for (const char* name : kDropped) keep = keep && entry.rfind(name, 0) != 0;
    for (const auto& name : kHandedOn) {
      if (entry.rfind(name.from, 0) == 0) {
        keep = false;
        handedOn.push_back(name.to + entry.substr(std::strlen(name.from)));
      }
    }
    if (keep) kept.push_back(entry);
  }
  kept.insert(kept.end(), handedOn.begin(), handedOn.end());
  return kept;
}

int StartInstantReplay(const std::string& path) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  environment = InstantReplayEnvironment(environment);
  const std::vector<std::string> arguments = InstantReplayArguments("/proc/self/exe", path);
  std::vector<char*> argv;
  // These pointers borrow from the strings in arguments and environment, so neither vector may
  // change or go away before posix_spawn returns.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno.
  const int failed = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
  if (failed != 0) {
    ErrorLog("Failed Start Instant Replay", static_cast<uint32_t>(failed));
    return -1;
  }
  TraceEvent("replay", "started %d %s", static_cast<int>(pid), path.c_str());
  // Its end is waited for beside the game, so that it leaves no zombie behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return pid;
}

bool ParseReplayCommand(const char* commandLine, ReplayCommand* command, std::string* error) {
  if (commandLine == nullptr) return false;
  const size_t flag = std::strlen(kReplayFlag);
  // The flag must end at a space or at the end of the line, so "--replayed" is no replay command;
  // the outputs then stay untouched.
  if (std::strncmp(commandLine, kReplayFlag, flag) != 0 ||
      (commandLine[flag] != ' ' && commandLine[flag] != '\0'))
    return false;
  *command = ReplayCommand{};
  error->clear();
  const char* rest = commandLine + flag;
  // Options may come in either order or repeat; the first word that is neither starts the path.
  for (;;) {
    while (*rest == ' ') ++rest;
    if (std::strncmp(rest, "--check", 7) == 0 && (rest[7] == ' ' || rest[7] == '\0')) {
      command->check = true;
      rest += 7;
      continue;
    }
    if (std::strncmp(rest, "--from-end", 10) == 0 && (rest[10] == ' ' || rest[10] == '\0')) {
      rest += 10;
      const std::string number = NextWord(&rest);
      char* end = nullptr;
      errno = 0;
      const double seconds = std::strtod(number.c_str(), &end);
      // The negated comparison also turns away NaN, which strtod accepts, and the upper limit
      // turns away infinity.
      if (number.empty() || end == nullptr || *end != '\0' || errno != 0 || !(seconds >= 0) ||
          seconds > 86400) {
        *error = "--from-end wants a number of seconds, not \"" + number + "\"";
        return true;
      }
      command->fromEndSeconds = seconds;
      continue;
    }
    break;
  }
  command->path = rest;
  if (command->path.empty()) *error = "--replay wants the file of a recording";
  return true;
}

uint32_t ReplayStartStep(const ReplayCommand& command, uint32_t length) {
  if (command.fromEndSeconds < 0) return 0;
  // With 3600 steps, 10 seconds is 600 steps, so playback starts at step 3000; a recording of 500
  // steps starts at 0 instead of wrapping below zero.
  const double steps = command.fromEndSeconds * 60.0;
  return steps >= length ? 0 : length - static_cast<uint32_t>(steps);
}

int32_t RunReplayCheck(const ReplayCommand& command) {
  ReplayReadResult read = ReadReplayFile(command.path);
  if (!read.ok) {
    std::fprintf(stderr, "sorumedo: %s: %s\n", command.path.c_str(), read.error.c_str());
    return kExitReplayUnreadable;
  }
  // A file can be read well enough to play and still carry a problem; it is added to the line for
  // an agreeing replay and leaves the exit code at 0.
  const std::string problem = !read.error.empty() ? read.error : read.cutShort ? "cut short" : "";
  int32_t code = 0;
  {
    ReplayPlayback playback(std::move(read.replay));
    MatchLock locked = GameLock();
    Match& match = *locked;
    // The order matters: playback starts only once both allocations have succeeded.
    if (!match.battle.AllocateMapGrid() || !match.AllocateChatLine() || !playback.Start(match)) {
      std::fprintf(stderr, "sorumedo: out of memory for the replay\n");
      return kExitReplayUnreadable;
    }
    // Straight through, the trace seeing every change as the live program's trace did.
    playback.SetObserver([](Match&) { TraceCheck(); });
    // Traces the state that Start left, before the first step changes it.
    TraceCheck();
    while (playback.Forward(match)) {
    }
    const double seconds = playback.Length() / 60.0;
    if (playback.Disagreement().empty()) {
      std::printf("%s: %.1f s, agrees with its recording%s%s\n", command.path.c_str(), seconds,
                  problem.empty() ? "" : "; ", problem.c_str());
    } else {
      std::printf("%s: %.1f s, disagrees with its recording at %.1f s (%s)\n",
                  command.path.c_str(), seconds, playback.DisagreementStep() / 60.0,
                  playback.Disagreement().c_str());
      code = kExitReplayDisagrees;
    }
  }
  return code;
}

}  // namespace sorumedo
