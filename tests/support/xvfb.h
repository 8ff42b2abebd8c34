// An X server of a test's own: Xvfb on a free display, for tests that need real windows.
#pragma once

#include <sys/types.h>

#include <string>

namespace sorumedo::testing {

// True when program is an executable file in one of PATH's folders.
bool OnPath(const std::string& program);

// Starts Xvfb with one screen of that size and 24 bits; on success *display is ":<n>" and
// *server its process id. False with *problem when Xvfb is missing or did not start.
bool StartXvfb(int width, int height, std::string* display, pid_t* server, std::string* problem);

// An Xvfb of the owner's own (StartXvfb), killed outright and waited for by Kill or with the
// object.
class XvfbServer {
 public:
  XvfbServer(int width, int height);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool started() const { return started_; }
  const std::string& display() const { return display_; }  // ":<n>"
  const std::string& problem() const { return problem_; }  // why it did not start
  void Kill();

 private:
  bool started_ = false;
  pid_t pid_ = -1;
  std::string display_;
  std::string problem_;
};

}  // namespace sorumedo::testing
