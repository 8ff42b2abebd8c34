// The window layer on SDL: windows with procedures, one message queue, the SDL event pump that
// fills it (and the keyboard device), placement and frame metrics, and the message loop.
#include "platform/system/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/input/keymap.h"
#include "platform/system/clock.h"
#include "platform/system/loop_wait.h"
#include "platform/system/presenter.h"
#include "platform/system/window_system.h"

namespace sorumedo {

// The model of one window beside its SDL window. A handle is the address of this object. rect is
// the outer rectangle with the modelled frame, while the SDL window stands for the client area
// alone.
struct WindowSystem::Window {
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  WindowProcedure procedure;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  WindowRect rect{};
  bool fullScreen = false;
  bool destroying = false;
  bool active = true;             // the focus, as the window manager last reported it
  WindowInput* input = nullptr;  // the input object whose devices cooperate with the window
};

namespace {

using Window = WindowSystem::Window;

// Looks the handle up by address in the registry, so a handle of a destroyed window is compared
// but not dereferenced. The lock covers the search and not the use: the pointer is good until
// DestroyWindow deletes the object.
Window* Find(WindowHandle handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(TheWindowSystem().registryLock);
  for (Window* w : TheWindowSystem().windows)
    if (w == handle) return w;
  return nullptr;
}

// An id that matches no window gives the first window instead of null, so null means that the
// registry is empty. The quit event relies on this by asking for id 0.
Window* FindBySdlId(uint32_t id) {
  std::lock_guard<std::mutex> guard(TheWindowSystem().registryLock);
  for (Window* w : TheWindowSystem().windows)
    if (w->sdlId == id) return w;
  return TheWindowSystem().windows.empty() ? nullptr : TheWindowSystem().windows.front();
}

struct Insets {
  int32_t left, top, right, bottom;
};

// WS_CAPTION is two bits and both must be set. Such a window has insets of 3 left, 22 on top (19 +
// 3), 3 right and 3 at the bottom; any other style has no frame.
Insets FrameOf(uint32_t style) {
  if ((style & WS_CAPTION) == WS_CAPTION)
    return {kDialogFrameX, kCaptionHeight + kDialogFrameY, kDialogFrameX, kDialogFrameY};
  return {0, 0, 0, 0};
}

// Takes the frame off the outer rectangle. A captioned window of 640 x 480 at (64, 64) has its
// client area at (67, 86), 634 x 455 in size. A rectangle smaller than its frame gives 0, not a
// negative size.
void ClientArea(const Window& w, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  const Insets f = FrameOf(w.style);
  *x = w.rect.left + f.left;
  *y = w.rect.top + f.top;
  *width = std::max(0, w.rect.right - w.rect.left - f.left - f.right);
  *height = std::max(0, w.rect.bottom - w.rect.top - f.top - f.bottom);
}

uint32_t Now() { return SDL_GetTicks(); }

void Enqueue(const Message& m) {
  {
    std::lock_guard<std::mutex> guard(TheWindowSystem().queueLock);
    TheWindowSystem().queue.push_back(m);
  }
  // The queue lock is released by now, so the woken loop can take it at once.
  WakeMessageLoop();  // a message posted by another thread ends the loop's sleep
}

// Grows a window-mode window that something (a window manager ignoring the size hints, a
// resize by hand without one) made smaller than the picture. True when it had to.
bool KeepMinimumSize(const Window& w) {
  if (w.fullScreen || w.sdl == nullptr) return false;
  int width = 0, height = 0;
  SDL_GetWindowSize(w.sdl, &width, &height);
  if (width >= kMinimumClientWidth && height >= kMinimumClientHeight) return false;
  SDL_SetWindowSize(w.sdl, std::max<int>(width, kMinimumClientWidth),
                    std::max<int>(height, kMinimumClientHeight));
  return true;
}

// Turns SDL's events into messages and input calls. The caller must not hold queueLock: the
// handlers post messages, and Enqueue takes that lock, which a thread cannot take twice.
void PumpSdlEvents() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  // Nothing has come: SDL's pump would only ask the connection to learn that.
  if (!SystemEventsWaiting()) return;
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        Window* w = FindBySdlId(e.key.windowID);
        PostKeyEvent(w, e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
      }
      case SDL_WINDOWEVENT: {
        Window* w = FindBySdlId(e.window.windowID);
        if (w == nullptr) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            PostActivation(w, true, false);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            PostActivation(w, false, false);
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
            PostActivation(w, false, true);
            break;
          case SDL_WINDOWEVENT_MOVED:
            // In full screen the position is that of the covered display; following it would
            // overwrite the rectangle that SetWindowPos stored.
            if (!w->fullScreen) PostMove(w, e.window.data1, e.window.data2);
            break;
          case SDL_WINDOWEVENT_CLOSE:
            // A request, not a destruction: the procedure may keep the window open, and
            // DefWindowProc destroys it.
            PostMessage(w, WM_CLOSE, 0, 0);
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (KeepMinimumSize(*w)) break;  // shown again once it has grown back
            TheWindowSystem().presenter.ShowAgain();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            TheWindowSystem().presenter.ShowAgain();
            break;
          default:
            break;
        }
        break;
      }
      case SDL_QUIT:
        if (Window* w = FindBySdlId(0); w != nullptr) PostMessage(w, WM_CLOSE, 0, 0);
        break;
      case SDL_SYSWMEVENT:
        NoteSystemEvent(&e);
        break;
      default:
        break;
    }
  }
}

// Makes the SDL window follow the model rectangle.
void PlaceSdlWindow(Window& w) {
  if (w.sdl == nullptr) return;
  if (w.fullScreen) {
    // Cover the display first: without a window manager the full-screen state alone does not
    // move or size the window.
    SDL_Rect bounds{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(w.sdl));
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
      SDL_SetWindowPosition(w.sdl, bounds.x, bounds.y);
      SDL_SetWindowSize(w.sdl, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(w.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  // Full screen is left first, so that the size and position below apply to the ordinary window.
  SDL_SetWindowFullscreen(w.sdl, 0);
  SDL_SetWindowMinimumSize(w.sdl, kMinimumClientWidth, kMinimumClientHeight);
  int32_t x, y, width, height;
  ClientArea(w, &x, &y, &width, &height);
  // The scale enlarges the SDL window alone; the model rectangle stays in unscaled pixels. At
  // scale 2 a 640 x 480 client area becomes an SDL window of 1280 x 960.
  const int32_t scale = std::max(1, TheWindowSystem().initialScale);
  SDL_SetWindowSize(w.sdl, std::max(1, width * scale), std::max(1, height * scale));
  SDL_SetWindowPosition(w.sdl, std::max(0, x), std::max(0, y));
}

}  // namespace

namespace {
constexpr char kWindowClassName[] = "sorumedo";
}  // namespace

WindowHandle CreateGameWindow(const WindowCreateInfo& info) {
  // The game's window carries the class of the launcher and every dialog (WM_CLASS
  // "sorumedo", "sorumedo"), which the menu entry's StartupWMClass names.
  // (SDL reads it from the environment; it is set before SDL's video starts, on the main thread.)
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", kWindowClassName, 0);
  // Once per process: the window layer holds one reference to SDL's video.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return nullptr;
  // Otherwise SDL adds a quit event when its last window is asked to close, and the pump would
  // post WM_CLOSE a second time.
  SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
  auto* w = new Window();
  w->procedure = info.procedure;
  w->style = info.style;
  w->exStyle = info.exStyle;
  const int32_t x = info.x == CW_USEDEFAULT ? 64 : info.x;
  const int32_t y = info.y == CW_USEDEFAULT ? 64 : info.y;
  w->rect = {x, y, x + info.width, y + info.height};
  int32_t cx, cy, cw, ch;
  ClientArea(*w, &cx, &cy, &cw, &ch);
  const int32_t scale = std::max(1, TheWindowSystem().initialScale);
  w->sdl = SDL_CreateWindow(info.title.c_str(), std::max(0, cx), std::max(0, cy),
                            std::max(1, cw * scale), std::max(1, ch * scale),
                            SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (w->sdl == nullptr) {
    delete w;
    return nullptr;
  }
  w->sdlId = SDL_GetWindowID(w->sdl);
  bool first;
  {
    std::lock_guard<std::mutex> guard(TheWindowSystem().registryLock);
    // The window is registered before WM_CREATE is sent, because SendMessage and every call the
    // procedure makes with the handle look it up here. The presenter is attached for the first
    // window; later ones wait until DestroyWindow passes it on.
    TheWindowSystem().windows.push_back(w);
    first = TheWindowSystem().windows.size() == 1;
  }
  // After the presenter: making its renderer may make SDL recreate the X window.
  if (first) {
    TheWindowSystem().presenter.Attach(w->sdl);
    WatchNativeWindow(w->sdl);
  }
  SDL_SetWindowMinimumSize(w->sdl, kMinimumClientWidth, kMinimumClientHeight);
  SetWindowTitle(w, info.title);
  // A procedure that refuses creation still gets WM_DESTROY, since DestroyWindow does the cleaning
  // up.
  if (SendMessage(w, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  return w;
}

bool IsWindow(WindowHandle window) { return Find(window) != nullptr; }

bool ShowWindow(WindowHandle window, int32_t show) {
  Window* w = Find(window);
  if (w == nullptr) return false;
  if (show == 0) {
    SDL_HideWindow(w->sdl);
  } else {
    SDL_ShowWindow(w->sdl);
  }
  return true;
}

// No paint message is sent; the presenter is asked to show its picture again.
bool UpdateWindow(WindowHandle window) {
  if (Find(window) == nullptr) return false;
  TheWindowSystem().presenter.ShowAgain();
  return true;
}

// Returns the given window, not the one that had the focus before. The active flag stays as it is
// until SDL's focus event reaches PostActivation.
WindowHandle SetFocus(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr) return nullptr;
  SDL_RaiseWindow(w->sdl);
  SDL_SetWindowInputFocus(w->sdl);
  return window;
}

void DestroyWindow(WindowHandle window) {
  Window* w = Find(window);
  if (w == nullptr || w->destroying) return;
  // Set before WM_DESTROY goes out: a procedure that calls DestroyWindow again while handling it
  // returns at once, and the object is deleted once.
  w->destroying = true;
  // Sent while the window is still registered, so the procedure can use the handle during its
  // teardown.
  SendMessage(w, WM_DESTROY, 0, 0);
  {
    // Cleared after the procedure has run, so messages it posted to this window during the
    // teardown go too. WM_QUIT stays even if it was posted to this window, or the loop would not
    // end.
    std::lock_guard<std::mutex> guard(TheWindowSystem().queueLock);
    auto& q = TheWindowSystem().queue;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [w](const Message& m) { return m.window == w && m.message != WM_QUIT; }),
            q.end());
  }
  bool wasFirst;
  SDL_Window* next = nullptr;
  {
    std::lock_guard<std::mutex> guard(TheWindowSystem().registryLock);
    auto& list = TheWindowSystem().windows;
    wasFirst = !list.empty() && list.front() == w;
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    if (!list.empty()) next = list.front()->sdl;
  }
  // The presenter moves to the next window, or to null after the last one, before the SDL window
  // it was drawing to is destroyed.
  if (wasFirst) TheWindowSystem().presenter.Attach(next);
  ForgetNativeWindow(w->sdl);
  if (wasFirst && next != nullptr) WatchNativeWindow(next);
  SDL_DestroyWindow(w->sdl);
  delete w;
}

bool PeekMessage(Message* out, bool remove) {
  // Pumped before the lock is taken, because the pump itself queues messages.
  PumpSdlEvents();
  std::lock_guard<std::mutex> guard(TheWindowSystem().queueLock);
  if (TheWindowSystem().queue.empty()) return false;
  if (out != nullptr) *out = TheWindowSystem().queue.front();
  if (remove) TheWindowSystem().queue.pop_front();
  return true;
}

intptr_t DispatchMessage(const Message& message) {
  if (message.message == WM_QUIT) return 0;
  if (Find(message.window) == nullptr) return 0;
  return SendMessage(message.window, message.message, message.wParam, message.lParam);
}

intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

// Goes to Enqueue directly, since PostMessage refuses a null window. The exit code survives the
// casts: -1 becomes all ones in wParam and is -1 again when RunMessageLoop narrows it.
void PostQuitMessage(int32_t exitCode) {
  Enqueue(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0, Now()});
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (Find(window) == nullptr) return false;
  Enqueue(Message{window, message, wParam, lParam, Now()});
  return true;
}

// Runs on the calling thread and ahead of whatever is still queued. A window without a procedure
// gets the default handling.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (!w->procedure) return DefWindowProc(window, message, wParam, lParam);
  // A copy: the procedure may destroy the window (and with it the stored function).
  WindowProcedure procedure = w->procedure;
  return procedure(window, message, wParam, lParam);
}

bool ClientToScreen(WindowHandle window, Point* point) {
  Window* w = Find(window);
  if (w == nullptr || point == nullptr) return false;
  int32_t x, y, width, height;
  ClientArea(*w, &x, &y, &width, &height);
  point->x += x;
  point->y += y;
  return true;
}

uint32_t GetWindowLong(WindowHandle window, int32_t index) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  if (index == GWL_STYLE) return w->style;
  if (index == GWL_EXSTYLE) return w->exStyle;
  return 0;
}

// Changes the model alone: FrameOf reads the new style at once, but the SDL window keeps its place
// and size until the next SetWindowPos. A result of 0 can also be a true previous value.
uint32_t SetWindowLong(WindowHandle window, int32_t index, uint32_t value) {
  Window* w = Find(window);
  if (w == nullptr) return 0;
  uint32_t previous;
  if (index == GWL_STYLE) {
    previous = w->style;
    w->style = value;
  } else if (index == GWL_EXSTYLE) {
    previous = w->exStyle;
    w->exStyle = value;
  } else {
    return 0;
  }
  return previous;
}

bool GetWindowRect(WindowHandle window, WindowRect* rect) {
  Window* w = Find(window);
  if (w == nullptr || rect == nullptr) return false;
  *rect = w->rect;
  return true;
}

bool GetClientSize(WindowHandle window, int32_t* width, int32_t* height) {
  Window* w = Find(window);
  if (w == nullptr || width == nullptr || height == nullptr) return false;
  int32_t x, y;
  ClientArea(*w, &x, &y, width, height);
  return true;
}

bool SetWindowPos(WindowHandle window, intptr_t insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags) {
  Window* w = Find(window);
  if (w == nullptr || width < 0 || height < 0) return false;
  // Compared before rect is overwritten. A change of size alone sends no WM_MOVE.
  const bool moved = x != w->rect.left || y != w->rect.top;
  w->rect = {x, y, x + width, y + height};
  // Both conditions are needed, so a pop-up placed with HWND_NOTOPMOST leaves full screen again.
  w->fullScreen = insertAfter == HWND_TOPMOST && (w->style & WS_POPUP) != 0;
  PlaceSdlWindow(*w);
  if (flags & SWP_SHOWWINDOW) SDL_ShowWindow(w->sdl);
  if (moved) {
    int32_t cx, cy, cw, ch;
    ClientArea(*w, &cx, &cy, &cw, &ch);
    // x in the low 16 bits, y in the high 16: a client corner at (67, 86) gives 0x00560043.
    // WM_MOVE carries the client corner, not the outer one.
    const intptr_t packed = static_cast<intptr_t>((static_cast<uint32_t>(cx) & 0xFFFF) |
                                                  ((static_cast<uint32_t>(cy) & 0xFFFF) << 16));
    SendMessage(w, WM_MOVE, 0, packed);
  }
  return true;
}

int32_t GetSystemMetrics(int32_t index) {
  switch (index) {
    case SM_CXDLGFRAME:
      return kDialogFrameX;
    case SM_CYDLGFRAME:
      return kDialogFrameY;
    case SM_CYCAPTION:
      return kCaptionHeight;
    default:
      return 0;
  }
}

// The reverse of ClientArea, with the same insets: a captioned client of (0, 0, 640, 480) grows to
// (-3, -22, 643, 483), which is 646 x 505 outside.
bool AdjustWindowRectEx(WindowRect* rect, uint32_t style, bool menu, uint32_t) {
  if (rect == nullptr || menu) return false;  // the game's windows have no menu bar
  const Insets f = FrameOf(style);
  rect->left -= f.left;
  rect->top -= f.top;
  rect->right += f.right;
  rect->bottom += f.bottom;
  return true;
}

void SetInitialWindowScale(int32_t scale) {
  // Kept within 1 to 8 and used when a window is next created or placed; windows already open are
  // not resized here.
  TheWindowSystem().initialScale = std::clamp(scale, 1, 8);
}

void* NativeWindow(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr ? w->sdl : nullptr;
}

// --- the message loop ------------------------------------------------------------------------

bool IdleWaitEnabled() {
  // A negative value means not decided yet. The environment is read once, and not at all if
  // SetIdleWait came first; a value that begins with 1 turns waiting off.
  if (TheWindowSystem().idleWait < 0) {
    const char* busy = std::getenv("SORUMEDO_BUSY_LOOP");
    TheWindowSystem().idleWait = (busy != nullptr && busy[0] == '1') ? 0 : 1;
  }
  return TheWindowSystem().idleWait == 1;
}

void SetIdleWait(bool enabled) { TheWindowSystem().idleWait = enabled ? 1 : 0; }

void SetIdleWaiter(IdleWaiter waiter) { TheWindowSystem().waiter = std::move(waiter); }

void SetLoopWaitProvider(LoopWaitProvider provider) {
  TheWindowSystem().waitProvider = std::move(provider);
}

int32_t RunMessageLoop(const std::function<void()>& idle) {
  // The pump does nothing while SDL's events are off, so the loop starts them itself and can run
  // before there is a window.
  SDL_InitSubSystem(SDL_INIT_EVENTS);
  SetLoopThread();
  // Read once: SetIdleWait has no effect on a loop that is already running.
  const bool wait = IdleWaitEnabled();
  Message m{};
  for (;;) {
    TakeStopRequest();
    if (PeekMessage(&m, true)) {
      if (m.message == WM_QUIT) return static_cast<int32_t>(m.wParam);
      DispatchMessage(m);
      // Back to the top, so idle runs only when a turn finds the queue empty.
      continue;
    }
    if (idle) idle();
    if (!wait) continue;
    // Wakes given from here on cut the sleep short; those before are seen by the provider.
    ClearWakes();
    const int32_t ms = TheWindowSystem().waitProvider ? TheWindowSystem().waitProvider() : 0;
    if (ms == 0) continue;
    // Events that came in meanwhile are seen by the sleep itself (it looks into SDL's and
    // Xlib's queues before it waits), so no second pump is needed here.
    {
      std::lock_guard<std::mutex> guard(TheWindowSystem().queueLock);
      // A message queued after PeekMessage, by idle for instance, may have had its wake erased by
      // ClearWakes. Without this second look the loop could sleep with that message waiting.
      if (!TheWindowSystem().queue.empty()) continue;
    }
    if (TheWindowSystem().waiter) {
      TheWindowSystem().waiter(ms);
    } else {
      SleepUntilWork(ms);
    }
  }
}

// --- events ----------------------------------------------------------------------------------

bool SetWindowInput(WindowHandle window, WindowInput* input) {
  Window* w = Find(window);
  if (w == nullptr) return false;
  w->input = input;
  return true;
}

void ClearWindowInput(WindowHandle window, WindowInput* input) {
  Window* w = Find(window);
  // The comparison keeps an input object that leaves late from removing the one that replaced it.
  if (w != nullptr && w->input == input) w->input = nullptr;
}

bool WindowHasFocus(WindowHandle window) {
  Window* w = Find(window);
  return w != nullptr && w->active;
}

void PostKeyEvent(WindowHandle window, int sdlScancode, bool pressed, bool repeat) {
  KeyCodes codes{};
  if (!MapScancode(sdlScancode, &codes)) return;  // a key the game has no code for
  Window* w = Find(window);
  // The input tracks key state, so held-key repeats are kept from it; it is served even for keys
  // without a virtual-key code, which stop at the next line.
  if (!repeat && w != nullptr && w->input != nullptr) w->input->WindowKey(codes.dik, pressed);
  if (codes.vk == 0 || w == nullptr) return;
  // Builds the Windows key layout: repeat count 1 in the low word, the scan code from bit 16,
  // flags above. The up arrow, dik 0xC8, gives 0x01480001 when first pressed and 0xC1480001 when
  // released.
  uint32_t lParam = 1u | ((codes.dik & 0x7Fu) << 16);
  if (codes.dik >= 0x80) lParam |= 1u << 24;   // extended key
  if (repeat || !pressed) lParam |= 1u << 30;  // was down before
  if (!pressed) lParam |= 1u << 31;
  // The step through int32_t carries bit 31 upwards, so the lParam of a release is negative in 64
  // bits as well.
  PostMessage(window, pressed ? WM_KEYDOWN : WM_KEYUP, codes.vk,
              static_cast<intptr_t>(static_cast<int32_t>(lParam)));
}

void PostActivation(WindowHandle window, bool active, bool minimised) {
  if (Window* w = Find(window)) {
    // Stored at once while WM_ACTIVATE waits in the queue, so WindowHasFocus can be ahead of what
    // the procedure has been told.
    w->active = active;
    if (w->input != nullptr) w->input->WindowFocus(active);
  }
  uintptr_t wParam = active ? WA_ACTIVE : WA_INACTIVE;
  // Losing the focus by minimising gives 0x10000; the minimised flag is ignored for an activation.
  if (!active && minimised) wParam |= 1u << 16;
  PostMessage(window, WM_ACTIVATE, wParam, 0);
}

void PostMove(WindowHandle window, int32_t clientX, int32_t clientY) {
  Window* w = Find(window);
  if (w == nullptr) return;
  const Insets f = FrameOf(w->style);
  const int32_t width = w->rect.right - w->rect.left;
  const int32_t height = w->rect.bottom - w->rect.top;
  // SDL reports the client corner, so the frame is taken off to find the outer one, and the size
  // is kept. With a caption, a client at (100, 122) puts the outer corner at (97, 100).
  w->rect.left = clientX - f.left;
  w->rect.top = clientY - f.top;
  w->rect.right = w->rect.left + width;
  w->rect.bottom = w->rect.top + height;
  // The masks let negative coordinates through as 16-bit values: (-5, 10) packs to 0x000AFFFB, so
  // a reader has to sign-extend each half.
  const intptr_t packed = static_cast<intptr_t>((static_cast<uint32_t>(clientX) & 0xFFFF) |
                                                ((static_cast<uint32_t>(clientY) & 0xFFFF) << 16));
  PostMessage(window, WM_MOVE, 0, packed);
}

}  // namespace sorumedo
