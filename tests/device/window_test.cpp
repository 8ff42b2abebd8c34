// The window layer on SDL's headless driver: key events to virtual-key messages and to the
// keyboard device, activation before the procedure sees it, moves, the close button, destroy and
// quit, the message loop and its idle wait, and the window placement of both modes.
#include "platform/system/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "platform/input/direct_input.h"
#include "platform/system/clock.h"

namespace sorumedo {
namespace {

// One call of the window procedure, recorded by the lambda in Make. The focus is stored with the
// message because it may have changed again by the time a test looks.
struct Seen {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  bool foreground;  // whether the window had the focus (what its input asks) when the procedure ran
};

// Drives the window layer from its SDL end. A pushed SDL event is turned into a message by
// PeekMessage, handed on by DispatchMessage and recorded in seen_ by the procedure that Make
// installs. Tests can therefore compare two points: what Drain took from the queue and what the
// procedure received. The input devices, the message queue and the loop hooks are shared by the
// process, so TearDown has to empty or reset them.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(kMainWindowStyle, 100, 100); }
  void TearDown() override {
    DestroyWindow(window_);
    Message m;
    // Destroying the window makes the procedure post a quit message. It is taken off the queue
    // here, or the next test's RunMessageLoop would end at once.
    while (PeekMessage(&m, true)) {
    }
    TheDevices().input.ReleaseDirectInput();
    // The hook outlives the fixture, and the waiter set by a test refers to that test's local
    // variables.
    SetIdleWaiter(nullptr);
    SetClockSource(nullptr);
  }

  // Creates the window and checks that the procedure is already called during creation, with
  // WM_CREATE first. seen_ is then cleared, so tests count only the messages they cause
  // themselves.
  void Make(uint32_t style, int32_t x, int32_t y, uint32_t exStyle = WS_EX_WINDOWEDGE) {
    WindowCreateInfo info;
    info.title = "test";
    info.style = style;
    info.exStyle = exStyle;
    info.x = x;
    info.y = y;
    info.procedure = [this](WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
      // Recorded before anything else is done, so the focus is the one the procedure found on
      // entry. It asks through w and not window_, which is still unset while CreateGameWindow
      // sends WM_CREATE.
      seen_.push_back(Seen{message, wParam, lParam, WindowHasFocus(w)});
      // The 7 is a code that tests can recognise as coming from this line. The message still goes
      // on to DefWindowProc below.
      if (message == WM_DESTROY) PostQuitMessage(7);
      if (message == WM_ACTIVATE) {  // what the game's procedure does with it
        // The argument is inverted: 0 acquires the devices and 1 releases them. A wParam of 0, a
        // deactivation, therefore passes 1.
        TheDevices().input.AcquireInputDevices(wParam == 0 ? 1 : 0);
        // Key releases do not reach the device while the window is in the background, so a key
        // held at that moment would stay down in the record if it were not cleared here.
        ClearKeyboardState(&TheDevices().input.keyboardState);
        ClearJoystickState(&TheDevices().input.joystickState);
        // Written as intptr_t because the lambda's return type is deduced: a plain 0 would be an
        // int and clash with the other return.
        return intptr_t{0};
      }
      return DefWindowProc(w, message, wParam, lParam);
    };
    window_ = CreateGameWindow(info);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_.front().message, WM_CREATE);
    seen_.clear();
  }

  // SDL_PushEvent copies the event into its queue and answers 1 when it was added, 0 when a filter
  // dropped it. Its parameter is not const, hence the cast. The assertion leaves only this helper,
  // not the test that called it.
  void Push(const SDL_Event& event) { ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&event)), 1); }
  // SDL events name their window by number, so the pushed events must carry this id to find the
  // window under test.
  uint32_t SdlId() const {
    return SDL_GetWindowID(static_cast<SDL_Window*>(NativeWindow(window_)));
  }
  // Only the scancode is filled in and the key symbol stays 0, so the virtual key has to be
  // derived from the scancode.
  void PushKey(SDL_Scancode code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SdlId();
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    Push(e);
  }
  void PushWindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SdlId();
    e.window.event = id;
    Push(e);
  }
  // Dispatches everything waiting; returns the messages taken from the queue.
  std::vector<Message> Drain() {
    std::vector<Message> taken;
    Message m;
    // PeekMessage with true removes the message it returns, and it answers false on an empty queue
    // instead of waiting, which ends the loop.
    while (PeekMessage(&m, true)) {
      taken.push_back(m);
      DispatchMessage(m);
    }
    return taken;
  }
  // The order is fixed: the DirectInput object, then the keyboard made from it for this window,
  // then the acquisition, where 0 means acquire. Without the last step the device delivers no key
  // events.
  void MakeKeyboard() {
    ASSERT_EQ(TheDevices().input.CreateDirectInput(nullptr), 1u);
    ASSERT_EQ(TheDevices().input.CreateDIKeyBoardDevice(window_), 1u);
    ASSERT_EQ(TheDevices().input.AcquireInputDevices(0), 1u);
  }

  WindowHandle window_ = nullptr;
  std::vector<Seen> seen_;
};

// Each key is checked on two ways at once: as a virtual-key message at the window and as a change
// in the state read from the keyboard device. Keys bound to a control set their own field to 1,
// the others leave their device code in lastKey, so F1 gives 0x3B while X gives trigB = 1.
TEST_F(WindowTest, KeyPressesBecomeVirtualKeyMessagesAndKeyboardDeviceEvents) {
  MakeKeyboard();
  const struct {
    SDL_Scancode scancode;
    uint32_t vk;
    uint32_t InputState::*field;  // lastKey: the device's code lands there
    uint32_t dik;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, VK_ESCAPE, &InputState::lastKey, 0x01},
      {SDL_SCANCODE_F1, VK_F1, &InputState::lastKey, 0x3B},
      {SDL_SCANCODE_F5, VK_F5, &InputState::lastKey, 0x3F},
      {SDL_SCANCODE_F9, VK_F9, &InputState::lastKey, 0x43},
      {SDL_SCANCODE_F12, VK_F12, &InputState::lastKey, 0x58},
      {SDL_SCANCODE_A, 'A', &InputState::lastKey, 0x1E},
      {SDL_SCANCODE_LEFT, 0x25, &InputState::left, 1},
      {SDL_SCANCODE_KP_6, 0x66, &InputState::right, 1},
      {SDL_SCANCODE_X, 'X', &InputState::trigB, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    // One record serves both the press and the release, because ReadKeyboard applies events to the
    // state it is given. A fresh one per key keeps the rows apart.
    InputState state{};
    PushKey(c.scancode, true);
    const std::vector<Message> taken = Drain();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_KEYDOWN);
    EXPECT_EQ(taken[0].window, window_);
    EXPECT_EQ(taken[0].wParam, c.vk);
    ASSERT_EQ(seen_.size(), 1u) << "the procedure got it";
    EXPECT_EQ(seen_[0].wParam, c.vk);
    TheDevices().input.ReadKeyboard(&state);
    EXPECT_EQ(state.*c.field, c.dik);
    PushKey(c.scancode, false);
    const std::vector<Message> released = Drain();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].message, WM_KEYUP);
    TheDevices().input.ReadKeyboard(&state);
    // Only control fields are expected to fall back to 0. For the lastKey rows the test leaves
    // open what the record holds after the release.
    if (c.field != &InputState::lastKey) {
      EXPECT_EQ(state.*c.field, 0u) << "released";
    }
    seen_.clear();
  }
}

TEST_F(WindowTest, RepeatsReachTheWindowOnlyAndUnknownKeysAreDropped) {
  MakeKeyboard();
  PushKey(SDL_SCANCODE_X, true);
  PushKey(SDL_SCANCODE_X, true, true);
  PushKey(SDL_SCANCODE_X, true, true);
  // The highest number in SDL's scancode range, with no virtual key to map to. Four events go in
  // and three messages come out.
  PushKey(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES - 1), true);
  EXPECT_EQ(Drain().size(), 3u) << "one press and two repeats; the unknown key is gone";
  InputState state{};
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.trigB, 1u);
  PushKey(SDL_SCANCODE_X, false);
  Drain();
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.trigB, 0u) << "one release ends the press: repeats queued nothing more";
}

// The rows build on one another: focus lost, gained again, then minimised. The last one leaves the
// window in the background, which the read after the loop depends on.
TEST_F(WindowTest, ActivationReachesTheInputLayerBeforeTheProcedure) {
  MakeKeyboard();
  // Drained but never read from the device, so the final check on state.left can show that the
  // press did not survive the focus changes.
  PushKey(SDL_SCANCODE_LEFT, true);
  Drain();
  const struct {
    SDL_WindowEventID event;
    // WM_ACTIVATE holds the state in the low word and a minimised flag in the high word. The value
    // 0x10000 thus means inactive and minimised, but compared as a whole it is not 0, so the test
    // procedure takes it for an activation.
    uintptr_t wParam;
    bool foreground;
    uint32_t acquired;
  } cases[] = {
      {SDL_WINDOWEVENT_FOCUS_LOST, WA_INACTIVE, false, 0},
      {SDL_WINDOWEVENT_FOCUS_GAINED, WA_ACTIVE, true, 1},
      // Minimised: wParam is not 0, so the game asks to acquire (which the device refuses
      // without the foreground).
      {SDL_WINDOWEVENT_MINIMIZED, 0x10000, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    seen_.clear();
    PushWindowEvent(c.event);
    Drain();
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].message, WM_ACTIVATE);
    EXPECT_EQ(seen_[0].wParam, c.wParam);
    // The focus has already changed when the procedure runs. If it changed afterwards, the
    // procedure's attempt to acquire the keyboard on FOCUS_GAINED would still be judged as a
    // background request.
    EXPECT_EQ(seen_[0].foreground, c.foreground);
    EXPECT_EQ(TheDevices().input.keyboardAcquired, c.acquired);
  }
  InputState state{};
  EXPECT_EQ(TheDevices().input.ReadKeyboard(&state), 0u)
      << "no device events reach a background window";
  EXPECT_EQ(state.left, 0u);
}

TEST_F(WindowTest, ADeactivationEmptiesBothRecordsAndNoHeldKeyComesBack) {
  MakeKeyboard();
  PushKey(SDL_SCANCODE_LEFT, true);
  Drain();
  // Read into the shared record instead of a local one, because that is the record the procedure
  // clears on WM_ACTIVATE.
  TheDevices().input.ReadKeyboard(&TheDevices().input.keyboardState);
  ASSERT_EQ(TheDevices().input.keyboardState.left, 1u);
  // Set by hand, since no joystick device is made in this test: only the clearing is of interest.
  TheDevices().input.joystickState.up = 1;
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushKey(SDL_SCANCODE_RIGHT, true);  // reaches no device: the window is in the background
  Drain();
  EXPECT_EQ(TheDevices().input.keyboardState.left, 0u);
  EXPECT_EQ(TheDevices().input.joystickState.up, 0u);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Drain();
  ASSERT_EQ(TheDevices().input.keyboardAcquired, 1u);
  TheDevices().input.ReadKeyboard(&TheDevices().input.keyboardState);
  EXPECT_EQ(TheDevices().input.keyboardState.left, 0u)
      << "the press from before the deactivation is gone";
  EXPECT_EQ(TheDevices().input.keyboardState.right, 0u)
      << "and nothing queued while in the background";
  PushKey(SDL_SCANCODE_UP, true);
  Drain();
  TheDevices().input.ReadKeyboard(&TheDevices().input.keyboardState);
  EXPECT_EQ(TheDevices().input.keyboardState.up, 1u) << "new presses arrive again";
}

// Positions given to PostMove are those of the client area. The message packs them with x in the
// low word and y in the high word: 300 | (200 << 16) is 13107500. The outer rectangle begins
// further left by the frame and further up by the frame and the caption.
TEST_F(WindowTest, MovesFollowTheClientArea) {
  PostMove(window_, 300, 200);
  Drain();
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, WM_MOVE);
  EXPECT_EQ(seen_[0].lParam, 300 | (200 << 16));
  Point origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window_, &origin));
  EXPECT_EQ(origin.x, 300);
  EXPECT_EQ(origin.y, 200);
  WindowRect rect{};
  ASSERT_TRUE(GetWindowRect(window_, &rect));
  EXPECT_EQ(rect.left, 300 - kDialogFrameX);
  EXPECT_EQ(rect.top, 200 - kCaptionHeight - kDialogFrameY);
}

// The close event becomes WM_CLOSE, whose default handling destroys the window. WM_DESTROY then
// makes the procedure post quit code 7, which RunMessageLoop returns.
TEST_F(WindowTest, TheCloseButtonDestroysTheWindowAndTheLoopEndsWithTheQuitCode) {
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  PushKey(SDL_SCANCODE_A, true);  // queued behind the close: dropped with the window
  int idles = 0;
  EXPECT_EQ(RunMessageLoop([&] { ++idles; }), 7);
  std::vector<uint32_t> messages;
  for (const Seen& s : seen_) messages.push_back(s.message);
  EXPECT_EQ(messages, (std::vector<uint32_t>{WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_EQ(idles, 0) << "the messages were waiting, so no idle call came between";
  window_ = nullptr;
}

TEST_F(WindowTest, DestroyWindowSendsTheDestroyMessageOnceAndUnknownHandlesDoNothing) {
  DestroyWindow(window_);
  DestroyWindow(window_);
  DestroyWindow(nullptr);
  // An address that is no window handle. DestroyWindow must recognise its handles without reading
  // what they point to.
  int local = 0;
  DestroyWindow(&local);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].message, WM_DESTROY);
  // A handle stays harmless after its window is gone: posting answers false and the style reads as
  // 0.
  EXPECT_FALSE(PostMessage(window_, WM_KEYDOWN, VK_F9, 0));
  EXPECT_EQ(GetWindowLong(window_, GWL_STYLE), 0u);
  Message quit{};
  // The quit message does not belong to the window, so it outlives it and carries the code in
  // wParam.
  ASSERT_TRUE(PeekMessage(&quit, true));
  EXPECT_EQ(quit.message, WM_QUIT);
  EXPECT_EQ(quit.wParam, 7u);
  window_ = nullptr;
}

// The real sleep, without a time limit: each way of waking it from another thread ends it.
TEST_F(WindowTest, TheSleepEndsOnAWakeAMessageOrAnSdlEventFromAnotherThreadAndOnASignal) {
  // Counts how often the loop has asked for a wait time, which it does before each sleep. The
  // second thread uses the count to know which sleep it is about to end, hence the atomic.
  std::atomic<int> asked{0};
  SetLoopWaitProvider([&] {
    ++asked;
    return kWaitForever;
  });
  std::vector<StopReason> stops;
  // A signal arrives as a stop reason with the signal number as detail. The handler decides what
  // follows: here it posts quit code 5, which ends the loop.
  SetStopHandler([&](StopReason reason, int32_t detail) {
    stops.push_back(reason);
    EXPECT_EQ(detail, SIGHUP);
    PostQuitMessage(5);
  });
  SetIdleWait(true);
  std::thread other([&] {
    // Returns once the loop has asked for the nth time, which is slightly before it really sleeps.
    // A wake that arrives in this gap must not be lost, since no time limit would end the sleep
    // later.
    auto asleep = [&](int n) {
      while (asked.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Each wake is proved by the next step: only a loop that woke up asks again and lets the
    // following asleep call return. A wake that fails makes the test hang rather than report an
    // error.
    asleep(1);
    WakeMessageLoop();
    asleep(2);
    PostMessage(window_, WM_KEYUP, 0, 0);
    asleep(3);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_PushEvent(&user);
    asleep(4);
    kill(getpid(), SIGHUP);
  });
  const int32_t code = RunMessageLoop([] {});
  other.join();
  EXPECT_EQ(code, 5);
  EXPECT_EQ(stops, (std::vector<StopReason>{StopReason::kSignal}));
  // At least four and not exactly four, because the loop may ask again for reasons of its own,
  // such as further SDL events.
  EXPECT_GE(asked.load(), 4);
  // Both hooks refer to local variables of this test and must be gone before it returns.
  SetStopHandler(nullptr);
  SetLoopWaitProvider(nullptr);
}

TEST_F(WindowTest, TheLoopSleepsAsLongAsTheProviderSaysAndNeverWhileAMessageWaits) {
  // The idle calls use these in turn. Call 1 gets 0 and does not sleep, call 2 sleeps 5, call 3
  // sleeps without limit, call 4 gets 3 but has posted a message, call 5 sleeps 9 and call 6
  // quits. The waiter therefore sees 5, kWaitForever and 9.
  std::vector<int32_t> answers = {0, 5, kWaitForever, 3, 9};
  size_t asked = 0;
  SetLoopWaitProvider([&] { return asked < answers.size() ? answers[asked++] : 0; });
  std::vector<int32_t> waits;
  // Takes the place of the real sleep and returns at once, so even kWaitForever costs no time and
  // can be recorded.
  SetIdleWaiter([&](int32_t ms) { waits.push_back(ms); });
  SetIdleWait(true);
  int calls = 0;
  const int32_t code = RunMessageLoop([&] {
    ++calls;
    if (calls == 4) PostMessage(window_, WM_KEYUP, 0, 0);  // waits: no sleep after this call
    if (calls == 6) PostQuitMessage(3);
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(waits, (std::vector<int32_t>{5, kWaitForever, 9}))
      << "0 goes on at once, and a queued message is taken before any sleep";

  waits.clear();
  SetIdleWait(false);
  calls = 0;
  RunMessageLoop([&] {
    if (++calls == 5) PostQuitMessage(0);
  });
  EXPECT_TRUE(waits.empty()) << "the busy loop never sleeps";
  // The idle wait is a setting of the process, not of the window, so it is switched on again for
  // the tests that follow.
  SetIdleWait(true);
  SetLoopWaitProvider(nullptr);
}

// The place noted in WindowCreateInfo and the outer corner expected from it. The noted place
// becomes the corner of the client area, so frame and caption are subtracted, and each coordinate
// is held at 0 on its own: the third case clamps the left edge but not the top.
struct PlacementCase {
  int32_t x, y;
  int32_t left, top;  // expected outer corner after SetMode (640, 480, 0)
};

TEST(WindowPlacementTest, WindowModeGivesAClientAreaOf640By480NearTheNotedPlace) {
  const PlacementCase cases[] = {
      {100, 100, 100 - kDialogFrameX, 100 - kCaptionHeight - kDialogFrameY},
      {2, 5, 0, 0},  // never beyond the screen's top-left corner
      {0, 300, 0, 300 - kCaptionHeight - kDialogFrameY},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    WindowCreateInfo info;
    info.x = c.x;
    info.y = c.y;
    WindowHandle w = CreateGameWindow(info);
    ASSERT_NE(w, nullptr);
    WindowFrame frame;
    ASSERT_EQ(frame.Attach(w), 1u);
    EXPECT_EQ(frame.style, kMainWindowStyle);
    // Attach notes the rectangle as it was created, 100 to 740 for the first case. SetMode then
    // moves the outer edge so that the client area starts at that place.
    EXPECT_EQ(frame.rect.left, c.x);
    EXPECT_EQ(frame.rect.right, c.x + 640);
    ASSERT_EQ(frame.SetMode(640, 480, 0), 1u);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(GetClientSize(w, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    WindowRect rect{};
    ASSERT_TRUE(GetWindowRect(w, &rect));
    EXPECT_EQ(rect.left, c.left);
    EXPECT_EQ(rect.top, c.top);
    EXPECT_EQ(GetWindowLong(w, GWL_STYLE), kMainWindowStyle);
    DestroyWindow(w);
  }
}

TEST(WindowPlacementTest, FullScreenMakesATopMostPopUpAndRefusesChildWindows) {
  WindowCreateInfo info;
  WindowHandle w = CreateGameWindow(info);
  ASSERT_NE(w, nullptr);
  WindowFrame frame;
  ASSERT_EQ(frame.Attach(w), 1u);
  ASSERT_EQ(frame.SetMode(640, 480, 1), 1u);
  EXPECT_EQ(GetWindowLong(w, GWL_STYLE), WS_POPUP);
  int32_t width = 0, height = 0;
  // The client area keeps the requested 640 by 480 although the SDL window is in full screen, so
  // drawing code sees the same size in both modes.
  ASSERT_TRUE(GetClientSize(w, &width, &height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  const uint32_t flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(NativeWindow(w)));
  EXPECT_NE(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  DestroyWindow(w);

  // A child window cannot become a top-level pop-up. SetMode refuses it with 0 before it touches
  // the style.
  info.style = WS_CHILD | WS_CAPTION;
  w = CreateGameWindow(info);
  ASSERT_NE(w, nullptr);
  WindowFrame child;
  ASSERT_EQ(child.Attach(w), 1u);
  EXPECT_EQ(child.SetMode(640, 480, 1), 0u);
  EXPECT_EQ(GetWindowLong(w, GWL_STYLE), WS_CHILD | WS_CAPTION) << "left as it was";
  DestroyWindow(w);
  Message m;
  // These tests use no fixture, so the messages left by both windows are removed by hand.
  while (PeekMessage(&m, true)) {
  }
}

// Attach answers 0 for a null handle and for a window whose extended style is 0, and SetMode
// answers 0 on a frame that was never attached. Callers must check Attach first, since the
// rectangle stays at 0 when it fails.
TEST(WindowPlacementTest, AttachNeedsBothStylesAndSetModeNeedsAWindow) {
  WindowFrame nothing;
  EXPECT_EQ(nothing.SetMode(640, 480, 0), 0u);
  EXPECT_EQ(nothing.Attach(nullptr), 0u);
  WindowCreateInfo info;
  info.exStyle = 0;
  WindowHandle w = CreateGameWindow(info);
  ASSERT_NE(w, nullptr);
  WindowFrame frame;
  EXPECT_EQ(frame.Attach(w), 0u) << "no extended style";
  EXPECT_EQ(frame.rect.right, 0) << "the rectangle is not read then";
  DestroyWindow(w);
}

}  // namespace
}  // namespace sorumedo
