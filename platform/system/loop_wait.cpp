// The loop's sleep: one poll on the display connection and a wake counter (an eventfd) that
// other threads, pushed SDL events and the signal handler write to. The display library's
// error hooks turn a broken connection or a window destroyed under us into stop requests
// instead of ending the process from inside the library.
#include "platform/system/loop_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace sorumedo {
namespace {

// What the signal handler writes. Process-wide: it can reach nothing of ours but lock-free
// variables with static storage. The handler stores the signal and writes a
// wake to the fd, a copy of LoopWait's wake fd.
struct SignalMailbox {
  std::atomic<int> wakeFd{-1};
  std::atomic<int> pendingSignal{0};
};
SignalMailbox signalMailbox;  // Process-wide: the signal handler's (above).

// The loop's sleep and the stop requests. Process-wide because Xlib's hooks, which report a
// lost window or display, are called with no pointer of ours; reached from them and from
// several threads, it must stay usable until the very end of the process: it is made once and
// never destroyed.
struct LoopWait {
  int wakeFd = -1;
  std::atomic<std::thread::id> loopThread{};
  std::atomic<bool> watching{false};  // display and fd below are valid
  Display* display = nullptr;
  SDL_Window* sdlWindow = nullptr;  // the watched window
  int displayFd = -1;
  bool eventWatch = false;
  std::mutex handlerLock;
  StopHandler handler;
  bool hooksInstalled = false;
  // The stop requests besides a signal's: a lost window (taken by the loop) and a lost display.
  std::atomic<bool> windowLost{false};
  std::atomic<bool> displayLost{false};
  // The destroy notice and the failing requests after it are one loss; so are the several
  // reports of one broken connection.
  std::atomic<bool> windowLossReported{false};
  std::atomic<bool> displayLossReported{false};
  // When the pump was last let through (SDL ticks; loop thread only).
  uint32_t lastPump = 0;
  bool pumped = false;
};

LoopWait& L() {
  // Process-wide: Xlib's hooks reach it with no pointer of ours (see LoopWait).
  static LoopWait* made = [] {
    auto* w = new LoopWait();  // deliberately never freed (see above)
    w->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    signalMailbox.wakeFd.store(w->wakeFd);
    return w;
  }();
  return *made;
}

void WriteWake(int fd) {
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(fd, &one, sizeof(one));
}

void OnStopSignal(int signal) {
  const int saved = errno;
  signalMailbox.pendingSignal.store(signal);
  WriteWake(signalMailbox.wakeFd.load());
  errno = saved;
}

// SDL events pushed by other threads (the loop's own are seen by the sleep, which looks into
// SDL's queue before it waits).
int OnPushedEvent(void*, SDL_Event*) {
  if (std::this_thread::get_id() != L().loopThread.load()) WriteWake(L().wakeFd);
  return 1;
}

StopHandler CurrentHandler() {
  std::lock_guard<std::mutex> guard(L().handlerLock);
  return L().handler;
}

// The connection is gone: nothing more may be asked of the display, so the handler runs from
// here and the process ends without returning into the library.
[[noreturn]] void DisplayGone(int32_t detail) {
  LoopWait& l = L();
  if (!l.displayLossReported.exchange(true)) {
    l.displayLost.store(true);
    if (StopHandler handler = CurrentHandler()) handler(StopReason::kDisplayLost, detail);
  }
  _exit(1);
}

int OnIoError(Display*) { DisplayGone(errno); }
void OnIoErrorExit(Display*, void*) { DisplayGone(errno); }

// Whether id is the X window the watched SDL window has now. SDL may replace the X window of
// an SDL window (a renderer that needs other visuals); the old one's end is not a loss. Reads
// SDL's record only, no request goes to the display.
bool IsWatchedWindow(::Window id) {
  LoopWait& l = L();
  if (id == 0 || l.sdlWindow == nullptr) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(l.sdlWindow, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  return info.info.x11.window == id;
}

// A request on our window that is no longer there means it was destroyed under us; any other
// protocol error is not worth ending the game for (Xlib's default would end it at once).
int OnProtocolError(Display*, XErrorEvent* error) {
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      IsWatchedWindow(error->resourceid)) {
    ReportWindowLost();
  } else {
    std::fprintf(stderr, "sorumedo: X error %d on request %d.%d (ignored)\n", error->error_code,
                 error->request_code, error->minor_code);
  }
  return 0;
}

void InstallDisplayHooksLocked(LoopWait& l) {
  if (l.hooksInstalled || l.display == nullptr || !l.handler) return;
  l.hooksInstalled = true;
  XSetIOErrorHandler(&OnIoError);
  XSetIOErrorExitHandler(l.display, &OnIoErrorExit, nullptr);
  XSetErrorHandler(&OnProtocolError);
  // DestroyNotify reaches SDL only as a system event.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

}  // namespace

void WakeMessageLoop() {
  LoopWait& l = L();
  if (std::this_thread::get_id() != l.loopThread.load()) WriteWake(l.wakeFd);
}

void SetLoopThread() {
  LoopWait& l = L();
  l.loopThread.store(std::this_thread::get_id());
  if (!l.eventWatch && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
    l.eventWatch = true;
    SDL_AddEventWatch(&OnPushedEvent, nullptr);
  }
}

void ClearWakes() {
  uint64_t count;
  while (read(L().wakeFd, &count, sizeof(count)) > 0) {
  }
}

void SleepUntilWork(int32_t ms) {
  LoopWait& l = L();
  if (ms == 0 || StopRequested()) return;
  pollfd fds[2];
  nfds_t count = 0;
  fds[count++] = {l.wakeFd, POLLIN, 0};
  if (l.watching.load()) {
    // Events Xlib has read already do not show on the socket.
    if (XEventsQueued(l.display, QueuedAlready) > 0) return;
    fds[count++] = {l.displayFd, POLLIN, 0};
  }
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0 && SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
  poll(fds, count, ms < 0 ? -1 : ms);
}

bool SystemEventsWaiting() {
  LoopWait& l = L();
  if (!l.watching.load() || SDL_WasInit(SDL_INIT_EVENTS) == 0) return true;
  bool waiting = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
  const uint32_t now = SDL_GetTicks();
  if (!l.pumped || now - l.lastPump >= 1000) waiting = true;
  if (!waiting && XEventsQueued(l.display, QueuedAlready) > 0) waiting = true;
  if (!waiting) {
    pollfd fd{l.displayFd, POLLIN, 0};
    waiting = poll(&fd, 1, 0) > 0;
  }
  if (waiting) {
    l.lastPump = now;
    l.pumped = true;
  } else {
    // What SDL's pump would have sent on its way (SDL's calls leave it to the next pump).
    XFlush(l.display);
  }
  return waiting;
}

void WatchNativeWindow(void* sdlWindow) {
  LoopWait& l = L();
  if (sdlWindow == nullptr || l.watching.load()) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) {
    return;  // no display connection of our own to watch (the dummy driver, say)
  }
  std::lock_guard<std::mutex> guard(l.handlerLock);
  l.display = info.info.x11.display;
  l.sdlWindow = static_cast<SDL_Window*>(sdlWindow);
  l.displayFd = ConnectionNumber(l.display);
  l.watching.store(true);
  InstallDisplayHooksLocked(l);
}

void ForgetNativeWindow(void* sdlWindow) {
  LoopWait& l = L();
  if (sdlWindow == nullptr || !l.watching.load() || sdlWindow != l.sdlWindow) return;
  // SDL may close the connection once its last window is gone: stop watching it; the next
  // window watches its own (and hooks it again).
  std::lock_guard<std::mutex> guard(l.handlerLock);
  l.watching.store(false);
  l.sdlWindow = nullptr;
  l.display = nullptr;
  l.displayFd = -1;
  l.hooksInstalled = false;
}

void NoteSystemEvent(const void* sdlEvent) {
  const auto* e = static_cast<const SDL_Event*>(sdlEvent);
  if (e->type != SDL_SYSWMEVENT || e->syswm.msg == nullptr ||
      e->syswm.msg->subsystem != SDL_SYSWM_X11) {
    return;
  }
  const XEvent& x = e->syswm.msg->msg.x11.event;
  if (x.type == DestroyNotify && IsWatchedWindow(x.xdestroywindow.window)) ReportWindowLost();
}

void SetStopHandler(StopHandler handler) {
  LoopWait& l = L();
  {
    std::lock_guard<std::mutex> guard(l.handlerLock);
    l.handler = std::move(handler);
    if (l.watching.load()) InstallDisplayHooksLocked(l);
  }
  // Our own handlers, not SDL's (SDL would turn two of them into a close of the window, too
  // late for a loop that sleeps, and not SIGHUP at all).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool StopRequested() {
  LoopWait& l = L();
  return signalMailbox.pendingSignal.load() != 0 || l.windowLost.load() || l.displayLost.load();
}

bool TakeStopRequest() {
  StopReason reason;
  int32_t detail = 0;
  if (const int signal = signalMailbox.pendingSignal.exchange(0); signal != 0) {
    reason = StopReason::kSignal;
    detail = signal;
  } else if (L().windowLost.exchange(false)) {
    reason = StopReason::kWindowLost;
  } else {
    return false;
  }
  if (StopHandler handler = CurrentHandler()) handler(reason, detail);
  return true;
}

void ReportWindowLost() {
  LoopWait& l = L();
  if (l.windowLossReported.exchange(true)) return;
  l.windowLost.store(true);
  WriteWake(l.wakeFd);
}

void ReportDisplayLost(int32_t detail) { DisplayGone(detail); }

}  // namespace sorumedo
