// The input devices the game reads: a buffered keyboard fed with key events (from the window's
// SDL events or from scripted input), and a polled joystick over SDL. Results: DI_OK (0) or
// another non-negative value for success, negative values for errors.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/test_faults.h"
#include "platform/system/window.h"
#include "platform/types.h"

namespace sorumedo {

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_BUFFEROVERFLOW = 1;
constexpr HRESULT DIERR_INPUTLOST = -2001;
constexpr HRESULT DIERR_NOTACQUIRED = -2002;
constexpr HRESULT DIERR_OTHERAPPHASPRIO = -2003;
constexpr HRESULT DIERR_GENERIC = -2004;
constexpr HRESULT DIERR_DEVICENOTREG = -2005;
constexpr HRESULT DIERR_INVALIDPARAM = -2006;

constexpr uint32_t DIENUM_STOP = 0;
constexpr uint32_t DIENUM_CONTINUE = 1;

// One buffered key event.
struct DeviceObjectData {
  uint32_t dwOfs;   // DirectInput key code
  uint32_t dwData;  // bit 7 set for a press
  uint32_t timeStamp;
  uint32_t sequence;
};

// The joystick's state as the game reads it.
struct JoyState {
  int32_t lX, lY, lZ;
  int32_t lRx, lRy, lRz;
  int32_t sliders[2];
  uint32_t pov[4];
  uint8_t buttons[32];
};

// Axis offsets inside JoyState for range and dead-zone settings.
constexpr uint32_t kJoyAxisX = 0;
constexpr uint32_t kJoyAxisY = 4;

class DirectInput;

// Made by DirectInput::CreateKeyboard; deleted by its user before the input object is released.
class KeyboardDevice {
 public:
  ~KeyboardDevice();
  // The window the device takes its keys and its focus from (foreground, non-exclusive): its
  // key presses reach this device while it is acquired, and it is acquired only while the
  // window has the focus. Without one it has the focus always and gets only what Post gives.
  HRESULT SetCooperativeLevel(WindowHandle window);
  void SetBufferSize(uint32_t events);
  HRESULT Acquire();
  HRESULT Unacquire();
  // Removes up to *count events into events (may be nullptr to count only) and sets *count
  // to how many it gave. DI_BUFFEROVERFLOW when events were dropped since the last read.
  HRESULT GetDeviceData(DeviceObjectData* events, uint32_t* count);

  // Event source side: called with every key press and release (by the input object, with the
  // keys of its window).
  void Post(uint32_t dik, bool pressed, uint32_t time);
  // Takes the device away as another application would (tests, focus loss).
  void MarkLost();

 private:
  friend class DirectInput;
  explicit KeyboardDevice(DirectInput* owner) : owner_(owner) {}
  DirectInput* const owner_;
  std::mutex lock_;
  std::deque<DeviceObjectData> queue_;
  uint32_t bufferSize_ = 0;
  uint32_t sequence_ = 0;
  bool acquired_ = false;
  bool lost_ = false;
  bool overflowed_ = false;
};

// Made by DirectInput::CreateJoystick; deleted by its user before the input object is released.
class JoystickDevice {
 public:
  ~JoystickDevice();
  bool IsOpen() const { return joystick_ != nullptr; }
  // As the keyboard's: the window whose focus the device needs.
  HRESULT SetCooperativeLevel(WindowHandle window);
  HRESULT SetRange(uint32_t axisOffset, int32_t minimum, int32_t maximum);
  // Dead zone in units of 1/10000 of the axis travel.
  HRESULT SetDeadZone(uint32_t axisOffset, uint32_t value);
  HRESULT Acquire();
  HRESULT Unacquire();
  HRESULT Poll();
  HRESULT GetDeviceState(JoyState* state);
  void MarkLost();

 private:
  friend class DirectInput;
  JoystickDevice(DirectInput* owner, int sdlDeviceIndex);
  int32_t ScaleAxis(int axisIndex, int16_t raw) const;
  DirectInput* const owner_;
  void* joystick_ = nullptr;  // SDL_Joystick*
  int32_t minimum_[2] = {-32768, -32768};
  int32_t maximum_[2] = {32767, 32767};
  uint32_t deadZone_[2] = {0, 0};
  bool acquired_ = false;
  bool lost_ = false;
};

struct JoystickInfo {
  Guid instance;
  std::string name;
};

// The input system object: makes devices and lists attached joysticks. It knows the devices it
// made and the one window they cooperate with; that window hands it its keys and its focus
// changes (WindowInput), which it passes on to its devices. Main thread, but for the device
// list, which its lock guards.
class DirectInput final : public WindowInput {
 public:
  static HRESULT Create(DirectInput** out);
  uint32_t Release();
  HRESULT CreateKeyboard(KeyboardDevice** out);
  // Calls back once per attached joystick until the callback returns DIENUM_STOP.
  HRESULT EnumJoysticks(const std::function<uint32_t(const JoystickInfo&)>& callback);
  HRESULT CreateJoystick(const Guid& instance, JoystickDevice** out);

  // Whether the devices may be acquired: their window has the focus (no window: always).
  bool Foreground() const;

  // WindowInput: the cooperating window's key presses go to the keyboard, and losing the focus
  // takes every acquired device away.
  void WindowKey(uint32_t dik, bool pressed) override;
  void WindowFocus(bool active) override;

 private:
  friend class KeyboardDevice;
  friend class JoystickDevice;
  DirectInput() = default;
  ~DirectInput();
  HRESULT Cooperate(WindowHandle window);
  void Forget(const KeyboardDevice* keyboard);
  void Forget(const JoystickDevice* joystick);

  mutable std::mutex lock_;  // the device list and the window
  KeyboardDevice* keyboard_ = nullptr;  // the latest made, while it lives
  std::vector<JoystickDevice*> joysticks_;
  WindowHandle window_ = nullptr;
  bool joystickReady_ = false;
};

// Tests: a joystick that exists only in this program (two axes, four buttons), listed and
// opened like a real one while the object lives. plugged() is false when SDL cannot make one.
class VirtualJoystick {
 public:
  explicit VirtualJoystick(const std::string& name);
  ~VirtualJoystick();
  VirtualJoystick(const VirtualJoystick&) = delete;
  VirtualJoystick& operator=(const VirtualJoystick&) = delete;
  bool plugged() const { return instance_ >= 0; }

 private:
  int instance_ = -1;  // SDL's instance id of the joystick; -1 when none was plugged
};

}  // namespace sorumedo
