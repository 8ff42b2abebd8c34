/*
 * Starts a virtual X server and learns the display number from the server itself, so parallel
 * tests need not agree on one. XvfbServer wraps StartXvfb and ends the process in its destructor
 * through Kill.
 */
#include "support/xvfb.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace sorumedo::testing {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string all = path;
  size_t start = 0;
  for (;;) {
    const size_t end = all.find(':', start);
    const std::string dir =
        all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty PATH entries are skipped: the middle one in "/bin::/usr/bin" is not taken as the
    // current directory.
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool StartXvfb(int width, int height, std::string* display, pid_t* server, std::string* problem) {
  if (!OnPath("Xvfb")) {
    *problem = "Xvfb is not installed (scripts/install-deps.sh installs it)";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    *problem = "no pipe for Xvfb's display number";
    return false;
  }
  *server = fork();
  if (*server == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset: a server left by its last client starts over and turns away whoever connects
    // in that moment, so a short client before the test's own would make it fail now and then.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, the read below meets end of file if the child exits
  // without writing a number; otherwise it would block forever.
  close(fds[1]);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  // *server still holds the forked child's id here, so the caller must end and reap it, as
  // XvfbServer does through Kill.
  if (number.empty()) {
    *problem = "Xvfb did not start";
    return false;
  }
  *display = ":" + number;
  return true;
}

XvfbServer::XvfbServer(int width, int height) {
  started_ = StartXvfb(width, height, &display_, &pid_, &problem_);
}

XvfbServer::~XvfbServer() { Kill(); }

void XvfbServer::Kill() {
  // Passing 0 or -1 to kill would signal many processes instead of one; the -1 set below makes a
  // second Kill do nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace sorumedo::testing
