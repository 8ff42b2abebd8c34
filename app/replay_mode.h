// The program started to play a recording: "--replay [--check] [--from-end SECONDS] FILE" (the
// file is the rest of the command line, spaces and all). With --check the recording is played
// through at once without a window, the trace written as it goes, and the program says whether
// the replayed battle kept to the recording's keyframes; without it the recording plays in the
// game window (RunReplayWindow, app/winmain.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorumedo {

struct ReplayCommand {
  std::string path;
  bool check = false;
  double fromEndSeconds = -1;  // start that many seconds before the end; <0: at the start
};

// True when the command line asks for a replay; then *command holds it, or *error says what is
// wrong with it (an empty file name, a bad number).
bool ParseReplayCommand(const char* commandLine, ReplayCommand* command, std::string* error);

// Exit codes of a replay: 0 played (and, checked, agreed), 1 the file cannot be read as a
// recording, 4 the replay and its recording disagree.
constexpr int32_t kExitReplayUnreadable = 1;
constexpr int32_t kExitReplayDisagrees = 4;

// --check: plays the whole recording into the match with the trace's checks after every step
// and message, prints one line, and gives the exit code (the caller ends the automation).
int32_t RunReplayCheck(const ReplayCommand& command);

// The step the playback starts at for a command: from the end, or 0.
uint32_t ReplayStartStep(const ReplayCommand& command, uint32_t length);

// The results screen's key for the instant replay ('R').
constexpr uintptr_t kInstantReplayKey = 'R';
constexpr double kInstantReplaySeconds = 10;

// The instant replay: this program again, "--replay --from-end 10 PATH", in a window of its own,
// without this run's script and trace (SORUMEDO_INSTANT_REPLAY_SCRIPT and _TRACE, when set,
// become the replay's own). The arguments and environment it gets (for the tests), and the
// start (the process id, traced as "replay started PID PATH"; -1 when it could not be started:
// reported).
std::vector<std::string> InstantReplayArguments(const std::string& program, const std::string& path);
std::vector<std::string> InstantReplayEnvironment(const std::vector<std::string>& environment);
int StartInstantReplay(const std::string& path);

}  // namespace sorumedo
