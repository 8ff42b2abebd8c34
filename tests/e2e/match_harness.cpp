#include "match_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_env.h"

extern char** environ;

namespace sorumedo::e2e {

namespace fs = std::filesystem;

std::chrono::seconds RunLimit() { return std::chrono::seconds(300); }

// --- trace -----------------------------------------------------------------------------------

Trace Trace::Read(const fs::path& path) {
  Trace trace;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    TraceLine entry;
    if (!(words >> entry.ms >> entry.word)) continue;
    std::getline(words, entry.rest);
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
    text += std::to_string(line.ms) + " " + line.word + " " + line.rest + "\n";
  }
  return text;
}

// --- lobby -----------------------------------------------------------------------------------

Lobby::~Lobby() {
  if (pid_ > 0) Wait(std::chrono::seconds(0));
}

bool Lobby::Start(const std::vector<std::string>& arguments, const fs::path& outputFile) {
  std::vector<std::string> args = {SORUMEDO_LOBBY_TOOL};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) pid_ = -1;
  return failed == 0;
}

int Lobby::Wait(std::chrono::seconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The watchdog: the lobby stops its copies on SIGTERM; whatever is left then is killed.
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

// --- scenario --------------------------------------------------------------------------------

Scenario::Scenario(const std::string& name) {
  dir_ = sorumedo::testing::TestRoot() / ("e2e-" + name);
  fs::create_directories(dir_);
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

std::vector<std::string> Scenario::LobbyArguments(int copies, int first) const {
  std::vector<std::string> args = {
      "--program",   SORUMEDO_GAME, "-n",        std::to_string(copies),
      "--session",   session_,      "--timeout", std::to_string(RunLimit().count()),
      "--join-wait", "60000",       "-e",        "SORUMEDO_SEED=12345",
      "-e",          "SORUMEDO_FULL_SCREEN=0"};
  std::string names;
  for (int i = 0; i < copies; ++i) {
    if (i > 0) names += ",";
    names += "Player" + std::to_string(first + i);
  }
  args.insert(args.end(), {"--players", names});
  for (int i = 0; i < copies; ++i) {
    const int n = first + i;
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
    std::ifstream in(OutputFile(lobby));
    if (!in) continue;
    std::ostringstream all;
    all << in.rdbuf();
    text += "--- lobby " + std::to_string(lobby) + " ---\n" + all.str();
  }
  return text;
}

bool Scenario::WaitForTrace(int n, const std::string& word, const std::string& rest,
                            std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadTrace(n).Has(word, rest)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string Scenario::Report(int copies) const {
  std::string text = Output();
  for (int n = 1; n <= copies; ++n) {
    text += "--- trace " + std::to_string(n) + " ---\n" + ReadTrace(n).Text();
  }
  return text;
}

}  // namespace sorumedo::e2e
