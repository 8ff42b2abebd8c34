// F1: the game's help page (HTML, Japanese and English), opened with the desktop's viewer; and
// where the help is, for when no viewer can show it.
#pragma once

#include <string>

namespace sorumedo {

// Where the help page is: help/index.html next to the program, else
// ../share/sorumedo/help/index.html beside its folder. Empty when neither exists.
std::string FindHelpPage();

// Opens the page with xdg-open (started directly, no shell; the program does not wait for it,
// a thread of its own collects it when it ends). False when there is no page or the viewer
// could not be started.
bool OpenHelpPage();

// Starts xdg-open with the page; false when it cannot be started.
bool StartHelpViewer(const std::string& page);

// The text that tells the player where the help is (Japanese, then English), naming the page,
// or saying that it was not found.
std::string HelpWhereText();

// Told, on the viewer's own waiting thread, when a started viewer ended with a failure (its
// exit status, 128 + the signal when a signal ended it). nullptr: nobody is told.
using HelpViewerFailed = void (*)(int status);
void SetHelpViewerFailed(HelpViewerFailed handler);

// Viewers started and not yet ended (for tests).
int RunningHelpViewers();

// Tests see the page (empty when none was found) instead of a viewer starting (nullptr: the
// viewer again).
using HelpOpener = bool (*)(const std::string& page);
void SetHelpOpener(HelpOpener opener);

}  // namespace sorumedo
