// Runs copies of the game through the lobby tool on loopback, each with its own input script,
// and reads their traces. Every run is bounded: the lobby stops its copies after its time-out,
// and a watchdog here kills the lobby itself if it does not end soon after.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sorumedo::e2e {

struct TraceLine {
  std::string stamp;  // as written: milliseconds since the trace began, to the microsecond
  double ms = 0;
  std::string word;
  std::string rest;
};

class Trace {
 public:
  static Trace Read(const std::filesystem::path& path);
  const std::vector<TraceLine>& lines() const { return lines_; }
  // Lines with that word, their rest.
  std::vector<std::string> All(const std::string& word) const;
  bool Has(const std::string& word, const std::string& rest) const;
  // Whether the events occur in this order (others may come between them).
  bool InOrder(const std::vector<std::pair<std::string, std::string>>& events) const;
  // How often an event occurs.
  int Count(const std::string& word, const std::string& rest) const;
  std::string Text() const;

 private:
  std::vector<TraceLine> lines_;
};

// A program the test started; it is stopped (SIGTERM, later SIGKILL) if it still runs when
// the object goes.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Waits for the end, at most limit; then kills it (SIGTERM, later SIGKILL) and returns -1.
  // Otherwise the program's exit status.
  int Wait(std::chrono::seconds limit);

 protected:
  pid_t pid_ = -1;
};

// One lobby process with its copies.
class Lobby : public Process {
 public:
  // Starts the lobby tool with these arguments (after the program's path); its output goes to
  // outputFile. False when it could not be started.
  bool Start(const std::vector<std::string>& arguments, const std::filesystem::path& outputFile);
};

// One copy of the game started by hand (no lobby), with the environment of the test plus
// extra ("NAME=value"; DISPLAY is left out, so its dialogs run headless from its script).
class Game : public Process {
 public:
  bool Start(const std::vector<std::string>& extraEnvironment,
             const std::filesystem::path& outputFile);
};

// A folder for one scenario: scripts, traces and output.
class Scenario {
 public:
  explicit Scenario(const std::string& name);
  const std::filesystem::path& dir() const { return dir_; }
  // A session name no other test uses at the same time.
  const std::string& session() const { return session_; }
  // Writes the script of copy n (1-based) and returns its path.
  std::filesystem::path Script(int n, const std::string& text) const;
  std::filesystem::path TracePath(int n) const;
  Trace ReadTrace(int n) const { return Trace::Read(TracePath(n)); }
  // Arguments for a lobby that starts `copies` copies of the game with the scripts 1..copies
  // (first = the number of the first copy, for a second lobby), the traces and a fixed seed.
  std::vector<std::string> LobbyArguments(int copies, int first = 1) const;
  // The lobby's output, for failure messages.
  std::string Output() const;
  std::filesystem::path OutputFile(int lobby = 1) const;
  // The pid of copy n, from the first lobby's "lobby: copy n (pid P) ..." line; -1 before it.
  pid_t CopyPid(int n) const;
  // Waits until copy n's trace holds the event; false after limit.
  bool WaitForTrace(int n, const std::string& word, const std::string& rest,
                    std::chrono::seconds limit) const;
  // The environment of copy n started by hand: its script, trace and settings folder, the seed
  // and window mode of the lobby's copies.
  std::vector<std::string> GameEnvironment(int n) const;
  // Copy n's settings file, as its last run left it.
  std::filesystem::path SettingsFile(int n) const;
  std::filesystem::path GameOutput(int n) const;
  // Everything a failure message needs: every trace and the lobby output.
  std::string Report(int copies) const;

 private:
  std::filesystem::path dir_;
  std::string session_;
};

// Time-outs: the lobby's limit for a whole run, and the harness's extra grace.
std::chrono::seconds RunLimit();

}  // namespace sorumedo::e2e
