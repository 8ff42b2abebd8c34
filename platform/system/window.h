// The game window of the platform layer: a window object with a procedure and a message queue
// that SDL's events fill (key presses as virtual-key codes, activation, moves, the close button),
// the queue operations of the message loop, and the styles, rectangles and frame metrics that
// the window placement needs. One SDL event pump feeds both the window's key messages and the
// keyboard input device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/system/loop_wait.h"
#include "platform/types.h"

namespace sorumedo {

// --- messages --------------------------------------------------------------------------------
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_QUERYNEWPALETTE = 0x030F;
constexpr uint32_t WM_PALETTECHANGED = 0x0311;
constexpr uint32_t WM_APP = 0x8000;  // the first of the program's own messages

// Low word of WM_ACTIVATE's wParam; the high word is 1 when the window is minimised.
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;

// Virtual-key codes the window procedure looks at.
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_F3 = 0x72;
constexpr uint32_t VK_F5 = 0x74;
constexpr uint32_t VK_F9 = 0x78;
constexpr uint32_t VK_F12 = 0x7B;

// --- styles and placement --------------------------------------------------------------------
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_CHILD = 0x40000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;  // title bar and dialog frame
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100u;
constexpr uint32_t kMainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

constexpr int32_t GWL_STYLE = -16;
constexpr int32_t GWL_EXSTYLE = -20;

constexpr int32_t SM_CYCAPTION = 4;
constexpr int32_t SM_CXDLGFRAME = 7;
constexpr int32_t SM_CYDLGFRAME = 8;

// What the window frame measures (our own window manager model, in pixels).
constexpr int32_t kDialogFrameX = 3;
constexpr int32_t kDialogFrameY = 3;
constexpr int32_t kCaptionHeight = 19;

constexpr intptr_t HWND_TOPMOST = -1;
constexpr intptr_t HWND_NOTOPMOST = -2;
constexpr uint32_t SWP_SHOWWINDOW = 0x40;

constexpr int32_t CW_USEDEFAULT = INT32_MIN;

struct Point {
  int32_t x;
  int32_t y;
};

// Screen rectangle: left, top inclusive; right, bottom exclusive.
struct WindowRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct Message {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  uint32_t time;
};

using WindowProcedure = std::function<intptr_t(WindowHandle window, uint32_t message,
                                               uintptr_t wParam, intptr_t lParam)>;

struct WindowCreateInfo {
  std::string title;
  uint32_t style = kMainWindowStyle;
  uint32_t exStyle = WS_EX_WINDOWEDGE;
  int32_t x = CW_USEDEFAULT;
  int32_t y = CW_USEDEFAULT;
  int32_t width = 640;  // outer size, frame included
  int32_t height = 480;
  WindowProcedure procedure;
};

// Makes the window (hidden until ShowWindow) and sends it WM_CREATE. Null when SDL cannot make
// a window, or when the procedure answers WM_CREATE with -1.
WindowHandle CreateGameWindow(const WindowCreateInfo& info);
// Whether the handle names a window that still exists.
bool IsWindow(WindowHandle window);
bool ShowWindow(WindowHandle window, int32_t show);
bool UpdateWindow(WindowHandle window);
WindowHandle SetFocus(WindowHandle window);

// Destroys a window: its procedure sees the destroy message (which runs the teardown) before
// this returns, and the messages still queued for it are dropped. A null or unknown handle
// does nothing.
void DestroyWindow(WindowHandle window);

// Takes SDL's waiting events into the queue, then gives the first message (removing it when
// remove is true). False when no message waits.
bool PeekMessage(Message* out, bool remove);
// Hands the message to its window's procedure; WM_QUIT and messages of gone windows give 0.
intptr_t DispatchMessage(const Message& message);
// What a procedure gives every message it does not handle: WM_CLOSE destroys the window.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues WM_QUIT with exitCode as wParam.
void PostQuitMessage(int32_t exitCode);
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls the window's procedure at once.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

bool ClientToScreen(WindowHandle window, Point* point);
// 0 for an unknown window or index.
uint32_t GetWindowLong(WindowHandle window, int32_t index);
// Returns the previous value; 0 when the window or index is unknown.
uint32_t SetWindowLong(WindowHandle window, int32_t index, uint32_t value);
bool GetWindowRect(WindowHandle window, WindowRect* rect);
// The client area's size (the picture's size in window mode).
bool GetClientSize(WindowHandle window, int32_t* width, int32_t* height);
// Places the window: its outer rectangle becomes (x, y, x + width, y + height). A pop-up window
// placed top-most covers the screen (desktop-wide full screen); any other is an ordinary
// resizable window whose client area shows the picture at the initial scale.
bool SetWindowPos(WindowHandle window, intptr_t insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags);
int32_t GetSystemMetrics(int32_t index);
// Grows a client rectangle to the outer rectangle of a window of that style.
bool AdjustWindowRectEx(WindowRect* rect, uint32_t style, bool menu, uint32_t exStyle);

// The whole-number scale of the window's first size in window mode (1 by default).
void SetInitialWindowScale(int32_t scale);
// The SDL window behind a handle (for the presentation); null when none.
void* NativeWindow(WindowHandle window);

// The smallest client area of a window-mode window: the picture is never scaled below 1x.
// Window managers are told; a window made smaller anyway is grown back.
constexpr int32_t kMinimumClientWidth = 640;
constexpr int32_t kMinimumClientHeight = 480;

// The part of the first display that windows may cover (without panels and docks), in screen
// coordinates. False when there is no display to ask.
bool GetDesktopWorkArea(WindowRect* area);
// The widths of the window manager's frame around a shown window, as it gives them in
// _NET_FRAME_EXTENTS, in left, top, right and bottom (waiting a moment for a running window
// manager that has not set them yet). False when nothing frames the window (no window manager)
// or the window is unknown.
bool GetWindowFrameExtents(WindowHandle window, WindowRect* extents);
// Moves a shown window so that the outer top-left corner of its frame (of the window itself
// when nothing frames it) is at (x, y). False for an unknown window.
bool MoveWindowFrame(WindowHandle window, int32_t x, int32_t y);
// The title (UTF-8), set for the window manager in both of its names (the UTF-8 one and the old
// one in compound text), so that no window manager shows mojibake.
bool SetWindowTitle(WindowHandle window, const std::string& title);
// The window manager's icon for the window, from a PNG picture (at most 512 x 512). False when
// the window is unknown or the picture cannot be read; the window keeps its icon then.
bool SetWindowIconPng(WindowHandle window, const uint8_t* png, size_t size);

// --- the message loop ------------------------------------------------------------------------

// Runs the loop until WM_QUIT and returns its wParam: each message is dispatched; when none
// waits, idle runs once. Then, unless waiting is off, the loop asks the wait provider how long
// it may sleep and sleeps that long at most: until a window event, a wake (WakeMessageLoop) or
// a stop request (loop_wait.h), whichever comes first. Each turn first hands a requested stop
// to the stop handler.
int32_t RunMessageLoop(const std::function<void()>& idle);
// The application's answer to "how long may the loop sleep now", in milliseconds: 0 goes on
// at once, kWaitForever sleeps until something happens. Without a provider the loop never
// sleeps.
using LoopWaitProvider = std::function<int32_t()>;
void SetLoopWaitProvider(LoopWaitProvider provider);
// Whether the loop sleeps at all: on, unless SORUMEDO_BUSY_LOOP=1 is set when the first loop
// starts; tests may switch it.
bool IdleWaitEnabled();
void SetIdleWait(bool enabled);
// What the loop sleeps with (ms from the provider, never 0); empty restores the real sleep.
using IdleWaiter = std::function<void(int32_t ms)>;
void SetIdleWaiter(IdleWaiter waiter);

// --- the window's input ----------------------------------------------------------------------

// What a window hands its key presses (by DirectInput code) and its focus changes to: the input
// object whose devices cooperate with it (platform/input/direct_input.h). Main thread.
class WindowInput {
 public:
  virtual void WindowKey(uint32_t dik, bool pressed) = 0;
  virtual void WindowFocus(bool active) = 0;

 protected:
  ~WindowInput() = default;
};
// The window's input, one at a time (false for an unknown window). ClearWindowInput removes it
// only while it is still that one.
bool SetWindowInput(WindowHandle window, WindowInput* input);
void ClearWindowInput(WindowHandle window, WindowInput* input);
// Whether the window has the focus, as the window manager last said (true until it says
// otherwise); false for an unknown window.
bool WindowHasFocus(WindowHandle window);

// --- scripted and test events ----------------------------------------------------------------

// What the SDL pump does with one key: the window's input (its keyboard device) gets every press
// and release of a key the game knows (by its DirectInput code), the window a WM_KEYDOWN or
// WM_KEYUP with the virtual-key code. Repeats reach the window only.
void PostKeyEvent(WindowHandle window, int sdlScancode, bool pressed, bool repeat);
// Activation as the window manager reports it: the window keeps its focus and tells its input
// first, then the window gets WM_ACTIVATE (WA_ACTIVE, WA_INACTIVE, minimised in the high word).
void PostActivation(WindowHandle window, bool active, bool minimised);
// The window moved: its rectangle follows the client area's new top-left corner, then WM_MOVE.
void PostMove(WindowHandle window, int32_t clientX, int32_t clientY);

}  // namespace sorumedo
