/*
 * Runs copies of the game as child processes, alone or through the lobby tool, and reads back the
 * traces they write so a test can check what happened. A scenario's directory ties this together:
 * file names built from a copy's number are used both when the environment or lobby arguments are
 * made and when traces, settings and output are read back. A script has to be written before the
 * copy that reads it is started. Lobbies and single games share one spawn routine and one wait
 * routine, so a child that outlives its limit, or its owning object, is stopped and reaped.
 */
#include "match_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_env.h"

extern char** environ;

namespace sorumedo::e2e {

using sorumedo::testing::ReadTextFile;

namespace fs = std::filesystem;

// Also handed to the lobby as the value of its --timeout, as the plain number 300.
std::chrono::seconds RunLimit() { return std::chrono::seconds(300); }

// --- trace -----------------------------------------------------------------------------------

Trace Trace::Read(const fs::path& path) {
  // A path that can't be opened gives an empty trace, not an error, so a trace may be polled
  // before its copy has created it.
  Trace trace;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    TraceLine entry;
    // A line needs at least a stamp and a word; blank or shorter ones are skipped.
    if (!(words >> entry.stamp >> entry.word)) continue;
    char* end = nullptr;
    entry.ms = std::strtod(entry.stamp.c_str(), &end);
    // The stamp must be a number to its last character. "12.5 scene 41" gives ms 12.5, word
    // "scene" and rest "41", while a line starting "12x" is dropped.
    if (end == entry.stamp.c_str() || *end != '\0') continue;
    std::getline(words, entry.rest);
    // Only the single separating space goes; further spaces belong to the rest, which Count and
    // InOrder compare exactly.
    if (!entry.rest.empty() && entry.rest.front() == ' ') entry.rest.erase(0, 1);
    trace.lines_.push_back(entry);
  }
  return trace;
}

std::vector<std::string> Trace::All(const std::string& word) const {
  std::vector<std::string> found;
  for (const TraceLine& line : lines_)
    if (line.word == word) found.push_back(line.rest);
  return found;
}

bool Trace::Has(const std::string& word, const std::string& rest) const {
  return Count(word, rest) > 0;
}

int Trace::Count(const std::string& word, const std::string& rest) const {
  int count = 0;
  for (const TraceLine& line : lines_)
    if (line.word == word && line.rest == rest) ++count;
  return count;
}

// Looks for the events as a subsequence: other lines may lie between them, and each trace line
// satisfies at most one event, so an event listed twice needs two lines. With scene 41 traced
// before scene 50, asking for 50 and then 41 fails. An empty list is true.
bool Trace::InOrder(const std::vector<std::pair<std::string, std::string>>& events) const {
  size_t next = 0;
  for (const TraceLine& line : lines_) {
    if (next == events.size()) break;
    if (line.word == events[next].first && line.rest == events[next].second) ++next;
  }
  return next == events.size();
}

std::string Trace::Text() const {
  std::string text;
  for (const TraceLine& line : lines_) {
    text += line.stamp + " " + line.word + " " + line.rest + "\n";
  }
  return text;
}

// --- lobby -----------------------------------------------------------------------------------

Process::~Process() {
  // pid_ is positive only while a started child hasn't been reaped, so after an explicit Wait this
  // does nothing.
  if (pid_ > 0) Wait(std::chrono::seconds(0));
}

namespace {

// Returns the child's pid, or -1 if it couldn't be spawned. args and the copy of environment own
// the characters that the pointer arrays refer to, so neither may change before posix_spawn
// returns.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& environment,
            const fs::path& outputFile) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Append mode keeps what the file already holds. The order of the actions matters: stderr is
  // duplicated from descriptor 1 only after that has become the file, so both streams end up
  // there.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // posix_spawn doesn't search PATH, so argv[0] must be a usable path. It returns an error number
  // rather than setting errno.
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// Waits for the process to end, at most limit; then SIGTERM, later SIGKILL, and -1.
int WaitOrKill(pid_t* pid, std::chrono::seconds limit) {
  // Once reaped, the pid is set to -1, so a second wait returns -1 at once and no signal can reach
  // an unrelated process that got the same number.
  if (*pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // Polled before the deadline is checked, so even a limit of zero collects the status of a
    // child that has already ended.
    const pid_t done = waitpid(*pid, &status, WNOHANG);
    if (done == *pid) {
      *pid = -1;
      // Death by a signal is reported the way shells do it: SIGSEGV, 11, gives 139.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(*pid, SIGTERM);
  // About ten seconds of grace, 100 polls of 100 ms. The result is -1 even if the child now exits
  // with 0, because it overran its limit.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(*pid, SIGKILL);
  // May block, since SIGKILL can't be caught or ignored.
  waitpid(*pid, &status, 0);
  *pid = -1;
  return -1;
}

}  // namespace

bool Lobby::Start(const std::vector<std::string>& arguments, const fs::path& outputFile) {
  std::vector<std::string> args = {SORUMEDO_LOBBY_TOOL};
  args.insert(args.end(), arguments.begin(), arguments.end());
  pid_ = Spawn(args, CurrentEnvironment(), outputFile);
  return pid_ > 0;
}

bool Game::Start(const std::vector<std::string>& extraEnvironment, const fs::path& outputFile) {
  // The test's own variables, less the display and those the copy gets values of its own for.
  std::vector<std::string> dropped = {"DISPLAY=", "WAYLAND_DISPLAY="};
  // The '=' is kept in the prefix so that only the exact name matches: "A=" doesn't drop "AB=1".
  // Every extra entry must contain '='; without one, npos + 1 wraps to 0 and the empty prefix
  // would drop the whole inherited environment.
  for (const std::string& e : extraEnvironment) dropped.push_back(e.substr(0, e.find('=') + 1));
  std::vector<std::string> env;
  for (const std::string& e : CurrentEnvironment()) {
    bool keep = true;
    for (const std::string& name : dropped) keep = keep && e.rfind(name, 0) != 0;
    if (keep) env.push_back(e);
  }
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  pid_ = Spawn({SORUMEDO_GAME}, env, outputFile);
  return pid_ > 0;
}

int Process::Wait(std::chrono::seconds limit) { return WaitOrKill(&pid_, limit); }

// --- scenario --------------------------------------------------------------------------------

Scenario::Scenario(const std::string& name) {
  dir_ = sorumedo::testing::TestRoot() / ("e2e-" + name);
  fs::create_directories(dir_);
  // The process id keeps the session names of test programs running at the same time apart.
  session_ = "e2e-" + name + "-" + std::to_string(getpid());
}

fs::path Scenario::Script(int n, const std::string& text) const {
  const fs::path path = dir_ / ("script" + std::to_string(n) + ".txt");
  std::ofstream(path) << text;
  return path;
}

fs::path Scenario::TracePath(int n) const { return dir_ / ("trace" + std::to_string(n) + ".txt"); }

fs::path Scenario::OutputFile(int lobby) const {
  return dir_ / ("lobby" + std::to_string(lobby) + ".txt");
}

pid_t Scenario::CopyPid(int n) const {
  const std::string text = ReadTextFile(OutputFile(1));
  // The text after the number keeps copy 1 from matching "copy 11 (pid ". atoi then stops at the
  // first character that isn't a digit.
  const std::string key = "copy " + std::to_string(n) + " (pid ";
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

// first lets a second lobby continue the numbering of players, scripts and traces.
std::vector<std::string> Scenario::LobbyArguments(int copies, int first) const {
  std::vector<std::string> args = {"--program",   SORUMEDO_GAME,
                                   "-n",          std::to_string(copies),
                                   "--session",   session_,
                                   "--timeout",   std::to_string(RunLimit().count()),
                                   "--join-wait", "60000",
                                   "-e",          "SORUMEDO_SEED=12345",
                                   "-e",          "SORUMEDO_FULL_SCREEN=0"};
  std::string names;
  for (int i = 0; i < copies; ++i) {
    if (i > 0) names += ",";
    names += "Player" + std::to_string(first + i);
  }
  args.insert(args.end(), {"--players", names});
  for (int i = 0; i < copies; ++i) {
    const int n = first + i;
    // --env-for counts copies within this lobby from 1, while the files use the scenario-wide
    // number: with copies 2 and first 3, copy 1 is Player3 and gets trace3.txt and script3.txt.
    args.insert(args.end(),
                {"--env-for", std::to_string(i + 1), "SORUMEDO_TRACE=" + TracePath(n).string(),
                 "--env-for", std::to_string(i + 1),
                 "SORUMEDO_SCRIPT=" + (dir_ / ("script" + std::to_string(n) + ".txt")).string()});
  }
  return args;
}

std::string Scenario::Output() const {
  std::string text;
  for (int lobby = 1; lobby <= 2; ++lobby) {
    if (!fs::exists(OutputFile(lobby))) continue;
    text += "--- lobby " + std::to_string(lobby) + " ---\n" + ReadTextFile(OutputFile(lobby));
  }
  return text;
}

bool Scenario::WaitForTrace(int n, const std::string& word, const std::string& rest,
                            std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Reads the whole trace again each time and needs an exact match of word and rest.
    if (ReadTrace(n).Has(word, rest)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Each copy gets a configuration directory of its own, so copies don't overwrite each other's
// settings; SettingsFile must build the same path.
std::vector<std::string> Scenario::GameEnvironment(int n) const {
  const std::string id = std::to_string(n);
  return {"SORUMEDO_SCRIPT=" + (dir_ / ("script" + id + ".txt")).string(),
          "SORUMEDO_TRACE=" + TracePath(n).string(),
          "XDG_CONFIG_HOME=" + (dir_ / ("config" + id)).string(), "SORUMEDO_SEED=12345",
          "SORUMEDO_FULL_SCREEN=0"};
}

fs::path Scenario::SettingsFile(int n) const {
  return dir_ / ("config" + std::to_string(n)) / "sorumedo" / "HOLVEN.INI";
}

fs::path Scenario::GameOutput(int n) const {
  return dir_ / ("output" + std::to_string(n) + ".txt");
}

std::string Scenario::Report(int copies) const {
  std::string text = Output();
  for (int n = 1; n <= copies; ++n) {
    text += "--- trace " + std::to_string(n) + " ---\n" + ReadTrace(n).Text();
    if (fs::exists(GameOutput(n)))
      text += "--- output " + std::to_string(n) + " ---\n" + ReadTextFile(GameOutput(n));
  }
  return text;
}

}  // namespace sorumedo::e2e
