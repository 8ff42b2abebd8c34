// F1: the game's help page (HTML, Japanese and English), opened with the desktop's viewer.
#pragma once

#include <string>

namespace sorumedo {

// Where the help page is: help/index.html next to the program, else
// ../share/sorumedo/help/index.html beside its folder. Empty when neither exists.
std::string FindHelpPage();

// Opens the page with xdg-open (started directly, no shell; the program does not wait for it).
// False when there is no page or the viewer could not be started.
bool OpenHelpPage();

// Tests see the page (empty when none was found) instead of a viewer starting (nullptr: the
// viewer again).
using HelpOpener = bool (*)(const std::string& page);
void SetHelpOpener(HelpOpener opener);

}  // namespace sorumedo
