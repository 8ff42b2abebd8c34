// How the message loop sleeps until there is work, and how the program learns that it has to
// stop from outside: a wake that any thread may give, the termination signals, and the loss of
// the window or of the display connection under the program.
#pragma once

#include <cstdint>
#include <functional>

namespace sorumedo {

// --- sleeping ---------------------------------------------------------------------------------

// A sleep without time limit: until the next window event, a wake or a stop request.
constexpr int32_t kWaitForever = -1;

// Wakes the message loop if it sleeps (or makes its next sleep return at once). Safe from any
// thread.
void WakeMessageLoop();

// Sleeps at most ms (kWaitForever: no limit) until the window system has an event for us, a
// wake was given, an SDL event was pushed from another thread or a stop was requested. Returns
// at once when any of these is already waiting. Called by the loop on its own thread.
void SleepUntilWork(int32_t ms);
// Forgets the wakes given so far; the loop calls it before it decides how long to sleep, so a
// wake given after that decision still cuts the sleep short.
void ClearWakes();
// Marks the calling thread as the loop's: wakes from it need no signal, it is awake anyway.
void SetLoopThread();

// The window whose display connection the sleep watches (an SDL_Window*), and its end. The
// window layer calls these as its first window comes and goes.
void WatchNativeWindow(void* sdlWindow);
void ForgetNativeWindow(void* sdlWindow);
// The window layer's pump hands over every system event (an SDL_Event*) it takes.
void NoteSystemEvent(const void* sdlEvent);
// Whether the window layer's pump has anything to take: SDL's queue holds events, Xlib has read
// some, or the watched display connection has input (looked at without waiting). True where it
// cannot tell (no connection watched) and, whatever else, once a second, for the upkeep SDL
// does in its pump (holding off the screen saver, finishing a mode change). Loop thread only.
bool SystemEventsWaiting();

// --- stopping from outside --------------------------------------------------------------------

enum class StopReason {
  kSignal,       // SIGTERM, SIGINT or SIGHUP (detail: the signal number)
  kWindowLost,   // the window was destroyed under the program
  kDisplayLost,  // the connection to the display broke (the X server went, or killed us)
};
using StopHandler = std::function<void(StopReason reason, int32_t detail)>;

// Installs the handler and catches SIGTERM, SIGINT and SIGHUP from now on. A signal or a lost
// window is handed to the handler by the message loop, on its thread, at its next turn
// (TakeStopRequest). A lost display connection is handed over at once, on the thread that found
// it, from inside the display library: no further call into the display may follow, so the
// handler has to end the process; if it returns, the process ends with code 1.
void SetStopHandler(StopHandler handler);
// Runs the handler for a stop that was requested since the last call; false when none was.
bool TakeStopRequest();
// Whether a stop was requested and not taken yet.
bool StopRequested();

// What the window layer reports when the X window is destroyed under it (once per process:
// the notice and the requests failing after it are one loss), and what the display library
// reports when the connection breaks.
void ReportWindowLost();
void ReportDisplayLost(int32_t detail);

}  // namespace sorumedo
