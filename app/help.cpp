#include "app/help.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

extern char** environ;

namespace sorumedo {
namespace {

std::atomic<HelpOpener> opener{nullptr};
std::mutex childLock;
std::vector<pid_t> children;

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return "";
  path[length] = '\0';
  std::string folder(path);
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? "" : folder.substr(0, slash);
}

// Viewers that ended are collected so that none stays behind as a zombie.
void ReapViewers() {
  std::lock_guard<std::mutex> guard(childLock);
  for (auto it = children.begin(); it != children.end();) {
    int status = 0;
    if (waitpid(*it, &status, WNOHANG) != 0) {
      it = children.erase(it);
    } else {
      ++it;
    }
  }
}

bool StartViewer(const std::string& page) {
  ReapViewers();
  std::string program = "xdg-open";
  std::vector<char*> argv = {program.data(), const_cast<char*>(page.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::lock_guard<std::mutex> guard(childLock);
  children.push_back(pid);
  return true;
}

}  // namespace

std::string FindHelpPage() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return "";
  for (const std::string& candidate :
       {folder + "/help/index.html", folder + "/../share/sorumedo/help/index.html"}) {
    if (IsFile(candidate)) return candidate;
  }
  return "";
}

bool OpenHelpPage() {
  const std::string page = FindHelpPage();
  if (HelpOpener custom = opener.load(); custom != nullptr) return custom(page);
  if (page.empty()) return false;
  return StartViewer(page);
}

void SetHelpOpener(HelpOpener custom) { opener.store(custom); }

}  // namespace sorumedo
