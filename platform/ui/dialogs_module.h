// Where the dialogs' GTK module (sorumedo-gtk.so) is. The dialogs open it with dlopen when they
// first need a window (platform/ui/dialogs_module.cpp); until then, and in a program that never
// shows a dialog, no toolkit library is mapped. Without the module (missing, unloadable, or
// built for another version of the program) the dialogs run as they do without a display,
// after one line on standard error that says why.
#pragma once

#include <string>
#include <vector>

namespace sorumedo {

// The places this program looks for the module, in order, all derived from where the running
// executable is (/proc/self/exe), never from the current directory or the environment: beside
// the executable (the build tree), then the installed module folder relative to it. Empty when
// the executable's path cannot be read.
std::vector<std::string> DialogsModuleCandidates();

// Tests only: the next attempt to open the module takes this file and no other (a test program
// lives elsewhere than the game). False, and without effect, once a module has been opened;
// otherwise the next dialog tries again.
bool UseDialogsModuleForTesting(const std::string& path);

}  // namespace sorumedo
