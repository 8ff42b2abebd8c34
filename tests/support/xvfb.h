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

}  // namespace sorumedo::testing
