#include "app/help.h"

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

extern char** environ;

namespace sorumedo {
namespace {

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Each viewer is waited for by a thread of its own, so that it never stays behind as a zombie
// and a viewer that could not show the page (xdg-open finding no browser) is noticed. The thread
// keeps the count and the report it was given.
void WatchViewer(pid_t pid, std::shared_ptr<std::atomic<int>> running, HelpViewers::Failed failed) {
  ++*running;
  std::thread([pid, running = std::move(running), failed = std::move(failed)] {
    int status = 0;
    pid_t ended;
    do {
      ended = waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // The failure is reported before the viewer stops counting as running, so whoever waits for
    // the count to reach zero also sees the report.
    if (ended == pid) {
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (code != 0 && failed) failed(code);
    }
    --*running;
  }).detach();
}

}  // namespace

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  std::string folder(path);
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? "" : folder.substr(0, slash);
}

bool HelpViewers::Start(const std::string& page, Failed failed) {
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(page.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
  WatchViewer(pid, running_, std::move(failed));
  return true;
}

std::string FindHelpPage() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return "";
  for (const std::string& candidate :
       {folder + "/help/index.html", folder + "/../share/sorumedo/help/index.html"}) {
    if (IsFile(candidate)) return candidate;
  }
  return "";
}

bool HelpViewers::Open(Failed failed) {
  const std::string found = page.empty() ? FindHelpPage() : page;
  if (opener) return opener(found);
  if (found.empty()) return false;
  if (!failed) {
    failed = [failure = failure_](int status) { failure->store(status); };
  }
  return Start(found, std::move(failed));
}

std::string HelpWhereText() {
  const std::string page = FindHelpPage();
  if (page.empty()) {
    return "ヘルプのファイルが見つかりません。ソースの docs/help/index.html "
           "をブラウザーで開いてください。\n"
           "The help page was not found. Open docs/help/index.html of the game's source in a web "
           "browser.";
  }
  return "ヘルプを表示できませんでした。次のファイルをブラウザーで開いてください。\n"
         "The help could not be shown. Open this file in a web browser:\n\n" +
         page;
}

}  // namespace sorumedo
