/*
 * Feeds made-up input in at one end and checks the record that comes out at the other: keys sent
 * to a test window, or values set on an SDL virtual joystick, are read through the shared
 * TheDevices().input into an InputState. The input object must exist before a device can be
 * created on it, and the device must be acquired before its reads bring anything. The shared
 * object outlives each test, so the fixtures put its key table or joystick mode back and release
 * its devices. One test goes beneath it and works on DirectInput objects directly, and the last
 * one checks the key tables alone.
 */
#include "dxctrl/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dxctrl/devices.h"
#include "platform/input/direct_input.h"
#include "platform/input/keymap.h"
#include "support/key_window.h"

namespace sorumedo {
namespace {

// These codes serve as DIKeyConfig entries, as keys to press and as lastKey values alike. The
// default key table has numpad 4 for left, so kLeft and kNumpad4 both drive the left field.
constexpr uint32_t kEsc = 1, kZ = 44, kX = 45, kSpace = 57, kReturn = 28;
constexpr uint32_t kUp = 200, kLeft = 203, kNumpad4 = 75;

// Every test starts with the default key table, an acquired keyboard on a window of its own and a
// cleared record. The window is a member, so it is still there when TearDown releases the devices
// and goes only afterwards.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(TheDevices().input.DIKeyConfig, kDefaultKeyConfig,
                sizeof(TheDevices().input.DIKeyConfig));
    ASSERT_NE(window.handle(), nullptr);
    ASSERT_EQ(TheDevices().input.CreateDirectInput(nullptr), 1u);
    ASSERT_EQ(TheDevices().input.CreateDIKeyBoardDevice(window.handle()), 1u);
    // The argument is no "on" flag: 0 acquires the devices and 1 gives them up.
    TheDevices().input.AcquireInputDevices(0);
    ClearKeyboardState(&state);
  }
  void TearDown() override {
    TheDevices().input.ReleaseDirectInput();
    std::memcpy(TheDevices().input.DIKeyConfig, kDefaultKeyConfig,
                sizeof(TheDevices().input.DIKeyConfig));
  }
  void Press(uint32_t dik) const { window.Key(dik, true); }
  void Release(uint32_t dik) const { window.Key(dik, false); }

  testing::KeyWindow window;
  InputState state{};
};

// Each case presses a key that two fields could claim, or that might fall through to lastKey, and
// checks both the field that must take it and the one that must not. Entries 4 to 7 of DIKeyConfig
// are trigA to trigD. In the last case entry 7 is set to X, which entry 5 already has by default,
// so trigB takes the key and trigD stays 0.
TEST_F(KeyboardTest, RuleOrderDecidesWhichFieldTakesAKey) {
  struct Case {
    const char* what;
    int configEntry;  // -1 keeps the defaults
    uint32_t configCode;
    uint32_t key;
    // Pointers to members let a table row name the field to look at; state.*c.expectedOn reads it.
    uint32_t InputState::*expectedOn;
    uint32_t InputState::*expectedOff;
  };
  const Case cases[] = {
      {"arrow beats a trigger configured on it", 4, kUp, kUp, &InputState::up,
       &InputState::trigA},
      {"configured left key", -1, 0, kNumpad4, &InputState::left, &InputState::lastKey},
      {"trigger on SPACE takes space", 5, kSpace, kSpace, &InputState::trigB,
       &InputState::space},
      {"trigger on RETURN takes enter", 6, kReturn, kReturn, &InputState::trigC,
       &InputState::enter},
      {"default Z is trigA", -1, 0, kZ, &InputState::trigA, &InputState::lastKey},
      {"duplicate code goes to the earlier entry", 7, kX, kX, &InputState::trigB,
       &InputState::trigD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have changed an entry, so each one starts again from the default table.
    std::memcpy(TheDevices().input.DIKeyConfig, kDefaultKeyConfig,
                sizeof(TheDevices().input.DIKeyConfig));
    if (c.configEntry >= 0) TheDevices().input.DIKeyConfig[c.configEntry] = c.configCode;
    ClearKeyboardState(&state);
    Press(c.key);
    EXPECT_EQ(TheDevices().input.ReadKeyboard(&state), 1u);
    EXPECT_EQ(state.*c.expectedOn, 1u);
    EXPECT_EQ(state.*c.expectedOff, 0u);
    Release(c.key);
    // This read also takes the release out of the buffer; left there, it would be applied in the
    // next case.
    TheDevices().input.ReadKeyboard(&state);
    EXPECT_EQ(state.*c.expectedOn, 0u);
  }
}

// The record follows events, not the keys' present position: a read without events changes
// nothing, and one release clears a field even while another key for it is still down.
TEST_F(KeyboardTest, FieldsChangeOnlyWithTheirEvents) {
  Press(kLeft);
  Press(kNumpad4);
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.left, 1u);
  EXPECT_EQ(TheDevices().input.ReadKeyboard(&state), 0u);  // no events: the held key stays held
  EXPECT_EQ(state.left, 1u);
  Release(kNumpad4);  // either key's release clears the field
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.left, 0u);

  Press(kEsc);
  Release(kEsc);
  TheDevices().input.ReadKeyboard(&state);
  // Press and release came in the same read, yet lastKey keeps the code, since a release does not
  // clear it. Z has a field of its own, so it leaves lastKey alone as well.
  EXPECT_EQ(state.lastKey, kEsc);
  Press(kZ);
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.lastKey, kEsc);
  EXPECT_EQ(state.trigA, 1u);
}

// 150 presses and releases make 300 events, of which the first 256 are kept. That is 128 whole
// pairs, so the last event applied is a release and trigA ends at 0.
TEST_F(KeyboardTest, MoreEventsThanTheBufferHoldsStillApplyWhatArrived) {
  for (int i = 0; i < 150; ++i) {
    Press(kZ);
    Release(kZ);
  }
  Press(kX);  // event 301: dropped, the buffer holds 256
  EXPECT_EQ(TheDevices().input.ReadKeyboard(&state), 1u);
  EXPECT_EQ(state.trigA, 0u);
  EXPECT_EQ(state.trigB, 0u);
  // The read has emptied the buffer, so the same key now gets through.
  Press(kX);
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.trigB, 1u);
}

TEST_F(KeyboardTest, ActivationChangesClearAndLostInputReacquires) {
  Press(kUp);
  TheDevices().input.ReadKeyboard(&state);
  ASSERT_EQ(state.up, 1u);

  // Deactivation: unacquired, so a read clears the record; the release happens meanwhile.
  TheDevices().input.AcquireInputDevices(1);
  // The device is not acquired and never sees this release. Only the clearing read below keeps the
  // key from staying held after the return.
  Release(kUp);
  EXPECT_EQ(TheDevices().input.ReadKeyboard(&state), 1u);
  EXPECT_EQ(state.up, 0u);
  TheDevices().input.AcquireInputDevices(0);
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.up, 0u);

  // Focus lost while acquired: the device is taken away; without the focus the read fails
  // and leaves the record alone; with the focus back it re-acquires and reads on.
  state.trigC = 1;
  window.Focus(false);
  EXPECT_EQ(TheDevices().input.ReadKeyboard(&state), 0u);
  // trigC was set by hand, so a read that cleared the record on failure would show here.
  EXPECT_EQ(state.trigC, 1u);
  window.Focus(true);
  EXPECT_EQ(TheDevices().input.ReadKeyboard(&state), 0u);  // re-acquired; no events yet
  Press(kZ);
  EXPECT_EQ(TheDevices().input.ReadKeyboard(&state), 1u);
  EXPECT_EQ(state.trigA, 1u);
}

// Each input object takes the keys and the focus of the window its devices cooperate with, and
// nothing of a window once it is gone (or the window is).
TEST(WindowInput, KeysAndFocusReachOnlyTheDevicesOfTheirWindow) {
  testing::KeyWindow first, second;
  ASSERT_NE(first.handle(), nullptr);
  ASSERT_NE(second.handle(), nullptr);
  // The test owns both pointers: the keyboard is deleted first, then its input object is released.
  struct Made {
    DirectInput* input = nullptr;
    KeyboardDevice* keyboard = nullptr;
  };
  // EXPECT is used because the ASSERT macros cannot stand in a function that returns a value. The
  // window and the buffer size are set before Acquire.
  auto make = [](WindowHandle window) {
    Made m;
    EXPECT_EQ(DirectInput::Create(&m.input), DI_OK);
    EXPECT_EQ(m.input->CreateKeyboard(&m.keyboard), DI_OK);
    EXPECT_EQ(m.keyboard->SetCooperativeLevel(window), DI_OK);
    m.keyboard->SetBufferSize(8);
    EXPECT_EQ(m.keyboard->Acquire(), DI_OK);
    return m;
  };
  // The count goes in as the room in the array and comes back as the number of events read. A
  // failed read counts as 0 events, so callers that care about the reason pass result.
  auto waiting = [](KeyboardDevice* keyboard, HRESULT* result = nullptr) {
    uint32_t count = 8;
    DeviceObjectData events[8];
    const HRESULT r = keyboard->GetDeviceData(events, &count);
    if (result != nullptr) *result = r;
    return r < 0 ? 0u : count;
  };
  Made a = make(first.handle());
  Made b = make(second.handle());

  first.Key(kZ, true);
  first.Key(kZ, false);
  EXPECT_EQ(waiting(a.keyboard), 2u);
  EXPECT_EQ(waiting(b.keyboard), 0u);

  // Only the second window loses the focus. Its keyboard reports the loss on the next read and
  // cannot be acquired until the focus is back, while the first window's keyboard reads on
  // undisturbed.
  second.Focus(false);
  HRESULT result = DI_OK;
  waiting(b.keyboard, &result);
  EXPECT_EQ(result, DIERR_INPUTLOST);
  EXPECT_EQ(b.keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
  waiting(a.keyboard, &result);
  EXPECT_EQ(result, DI_OK);
  EXPECT_TRUE(WindowHasFocus(first.handle()));
  second.Focus(true);
  EXPECT_EQ(b.keyboard->Acquire(), DI_OK);

  // Released devices and objects leave their window: its keys go nowhere, and a new object
  // takes it over.
  delete a.keyboard;
  a.input->Release();
  // The press falls between the two devices and the release comes after the new one is acquired,
  // so exactly 1 event waits. A press kept from before would make it 2.
  first.Key(kX, true);
  Made again = make(first.handle());
  first.Key(kX, false);
  EXPECT_EQ(waiting(again.keyboard), 1u);
  delete again.keyboard;
  again.input->Release();

  // A window that goes first leaves its devices without the focus.
  {
    testing::KeyWindow gone;
    Made c = make(gone.handle());
    // The old pair has to go before b takes over c, or nothing would point to it any more. The
    // window is destroyed at the closing brace, while its devices live on in b.
    b.keyboard->Unacquire();
    delete b.keyboard;
    b.input->Release();
    b = c;
  }
  EXPECT_EQ(b.keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
  delete b.keyboard;
  b.input->Release();
}

// With no device at all the read returns 0 and keeps the record, unlike a read of an unacquired
// keyboard, which clears it. The field is set to 1 beforehand to tell the two apart.
TEST(InputDevices, NoKeyboardDeviceLeavesTheRecordAlone) {
  TheDevices().input.ReleaseDirectInput();
  InputState s{};
  s.up = 1;
  EXPECT_EQ(TheDevices().input.ReadKeyboard(&s), 0u);
  EXPECT_EQ(s.up, 1u);
  EXPECT_EQ(TheDevices().input.CreateDIKeyBoardDevice(nullptr), 0u);  // no input object yet
}

TEST(InputDevices, CreationFaultsAreReported) {
  // The first flag makes creating the input object fail, the second creating the keyboard device.
  SetInputFaults({true, false, false});
  EXPECT_EQ(TheDevices().input.CreateDirectInput(nullptr), 0u);
  SetInputFaults({false, true, false});
  EXPECT_EQ(TheDevices().input.CreateDirectInput(nullptr), 1u);
  EXPECT_EQ(TheDevices().input.CreateDIKeyBoardDevice(nullptr), 0u);
  // The faults stay set until replaced, so they are switched off before other tests create
  // devices.
  SetInputFaults({});
  TheDevices().input.ReleaseDirectInput();
}

TEST(InputDevices, ClearJoystickStateKeepsTheLastThreeFields) {
  InputState s;
  // With every bit set, a field that is not cleared cannot pass for a cleared one. The fields are
  // then joined with OR, which gives 0 only if each of them is 0.
  std::memset(&s, 0xFF, sizeof(s));
  ClearJoystickState(&s);
  EXPECT_EQ(s.left | s.right | s.up | s.down | s.trigA | s.trigB | s.trigC | s.trigD, 0u);
  EXPECT_EQ(s.space, 0xFFFFFFFFu);
  ClearKeyboardState(&s);
  EXPECT_EQ(s.space | s.enter | s.lastKey, 0u);
}

// SDL counts the starts of a subsystem, so this fixture's own start keeps the joystick part
// running even after the input object is released. TearDown goes backwards: devices first, then
// the virtual joystick, then SDL.
class JoystickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    TheDevices().input.JoystickMode = kJoystickFirst;
  }
  void TearDown() override {
    TheDevices().input.ReleaseDirectInput();
    // The index stays -1 in a test that never attached a joystick.
    if (virtualIndex >= 0) SDL_JoystickDetachVirtual(virtualIndex);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    // Creating a device with no joystick present sets the mode to kJoystickNone, which would
    // otherwise carry over into the next test.
    TheDevices().input.JoystickMode = kJoystickFirst;
  }
  // Makes a joystick with 2 axes, 4 buttons and no hats. It has to be called before
  // CreateDIJoyStickDevice, which looks for a joystick that is already there.
  void Attach() {
    virtualIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(virtualIndex, 0) << SDL_GetError();
    // Keep an SDL handle open so the virtual values can be set.
    handle = SDL_JoystickOpen(virtualIndex);
    ASSERT_NE(handle, nullptr);
  }
  void Axes(int16_t x, int16_t y) {
    SDL_JoystickSetVirtualAxis(handle, 0, x);
    SDL_JoystickSetVirtualAxis(handle, 1, y);
  }
  int virtualIndex = -1;
  SDL_Joystick* handle = nullptr;
};

TEST_F(JoystickTest, HalfTravelDeadZoneAndButtons) {
  Attach();
  ASSERT_EQ(TheDevices().input.CreateDirectInput(nullptr), 1u);
  ASSERT_EQ(TheDevices().input.CreateDIJoyStickDevice(nullptr), 1u);
  ASSERT_TRUE(TheDevices().input.HasJoystickDevice());
  TheDevices().input.AcquireInputDevices(0);
  struct Case {
    double x, y;  // fraction of full travel
    uint32_t left, right, up, down;
  };
  const Case cases[] = {
      {0.0, 0.0, 0, 0, 0, 0},   {0.4, 0.0, 0, 0, 0, 0},  {-0.4, 0.4, 0, 0, 0, 0},
      {0.6, 0.0, 0, 1, 0, 0},   {-0.6, 0.0, 1, 0, 0, 0}, {0.0, -0.6, 0, 0, 1, 0},
      {0.0, 1.0, 0, 0, 0, 1},   {-1.0, -1.0, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    Axes(static_cast<int16_t>(c.x * 32767), static_cast<int16_t>(c.y * 32767));
    InputState s{};
    EXPECT_EQ(TheDevices().input.ReadJoystick(&s), 1u);
    EXPECT_EQ(s.left, c.left);
    EXPECT_EQ(s.right, c.right);
    EXPECT_EQ(s.up, c.up);
    EXPECT_EQ(s.down, c.down);
  }
  // Buttons count from 0, so 1 and 3 are trigB and trigD. The two between and before them must
  // stay 0, which a mapping off by one would not pass.
  SDL_JoystickSetVirtualButton(handle, 1, 1);
  SDL_JoystickSetVirtualButton(handle, 3, 1);
  InputState s{};
  TheDevices().input.ReadJoystick(&s);
  EXPECT_EQ(s.trigA, 0u);
  EXPECT_EQ(s.trigB, 1u);
  EXPECT_EQ(s.trigC, 0u);
  EXPECT_EQ(s.trigD, 1u);
  TheDevices().input.AcquireInputDevices(1);
  TheDevices().input.ReadJoystick(&s);
  // The button is still down; the field is 0 because a read of an unacquired joystick clears it.
  EXPECT_EQ(s.trigB, 0u);
  SDL_JoystickClose(handle);
}

// Creation returns 1 although there is no device, so the caller must ask HasJoystickDevice or look
// at the mode, which creation itself has set to kJoystickNone.
TEST_F(JoystickTest, NoJoystickIsNoFailure) {
  ASSERT_EQ(TheDevices().input.CreateDirectInput(nullptr), 1u);
  EXPECT_EQ(TheDevices().input.CreateDIJoyStickDevice(nullptr), 1u);
  EXPECT_FALSE(TheDevices().input.HasJoystickDevice());
  EXPECT_EQ(TheDevices().input.JoystickMode, kJoystickNone);
  InputState s{};
  EXPECT_EQ(TheDevices().input.ReadJoystick(&s), 0u);
  // A chosen joystick that is not attached is treated the same way.
  TheDevices().input.JoystickMode = kJoystickByGuid;
  // The mode had to be set again first, since the creation above left it at kJoystickNone.
  Guid::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}", &TheDevices().input.JoystickGuid);
  EXPECT_EQ(TheDevices().input.CreateDIJoyStickDevice(nullptr), 1u);
  EXPECT_EQ(TheDevices().input.JoystickMode, kJoystickNone);
}

// Each row is followed there and back: its dik code to a scancode, and that scancode to a dik and
// vk code, which must be the row's own. A row changed in one table only fails here under its key
// name.
TEST(KeyTables, KeyNameTableHasItsRowsAndEveryKeyReachesTheDevice) {
  int rows = 0;
  // The table ends with a row whose two codes are both 0; kKeyNameRows does not count that row.
  for (const KeyNameRow* row = KeyNameTable; row->dik != 0 || row->vk != 0; ++row) ++rows;
  EXPECT_EQ(rows, kKeyNameRows);
  EXPECT_STREQ(FindKeyByDik(75)->name, "NUMPAD4");
  EXPECT_STREQ(FindKeyByVk(160)->name, "LSHIFT");
  EXPECT_EQ(FindKeyByDik(11), nullptr);  // the digit 0 has no row
  for (const KeyNameRow* row = KeyNameTable; row->dik != 0; ++row) {
    SCOPED_TRACE(row->name);
    const int scancode = ScancodeForDik(row->dik);
    // A negative scancode means that the key has none, so the test stops before mapping it.
    ASSERT_GE(scancode, 0);
    KeyCodes codes{};
    ASSERT_TRUE(MapScancode(scancode, &codes));
    EXPECT_EQ(codes.dik, row->dik);
    EXPECT_EQ(codes.vk, row->vk);
  }
}

}  // namespace
}  // namespace sorumedo
