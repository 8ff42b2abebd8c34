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

class KeyboardDevice {
 public:
  KeyboardDevice();
  ~KeyboardDevice();
  void SetBufferSize(uint32_t events);
  HRESULT Acquire();
  HRESULT Unacquire();
  // Removes up to *count events into events (may be nullptr to count only) and sets *count
  // to how many it gave. DI_BUFFEROVERFLOW when events were dropped since the last read.
  HRESULT GetDeviceData(DeviceObjectData* events, uint32_t* count);

  // Event source side: called with every key press and release.
  void Post(uint32_t dik, bool pressed, uint32_t time);
  // Takes the device away as another application would (tests, focus loss).
  void MarkLost();

 private:
  std::mutex lock_;
  std::deque<DeviceObjectData> queue_;
  uint32_t bufferSize_ = 0;
  uint32_t sequence_ = 0;
  bool acquired_ = false;
  bool lost_ = false;
  bool overflowed_ = false;
};

class JoystickDevice {
 public:
  explicit JoystickDevice(int sdlDeviceIndex);
  ~JoystickDevice();
  bool IsOpen() const { return joystick_ != nullptr; }
  HRESULT SetRange(uint32_t axisOffset, int32_t minimum, int32_t maximum);
  // Dead zone in units of 1/10000 of the axis travel.
  HRESULT SetDeadZone(uint32_t axisOffset, uint32_t value);
  HRESULT Acquire();
  HRESULT Unacquire();
  HRESULT Poll();
  HRESULT GetDeviceState(JoyState* state);
  void MarkLost();

 private:
  int32_t ScaleAxis(int axisIndex, int16_t raw) const;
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

// The input system object: makes devices and lists attached joysticks.
class DirectInput {
 public:
  static HRESULT Create(DirectInput** out);
  uint32_t Release();
  HRESULT CreateKeyboard(KeyboardDevice** out);
  // Calls back once per attached joystick until the callback returns DIENUM_STOP.
  HRESULT EnumJoysticks(const std::function<uint32_t(const JoystickInfo&)>& callback);
  HRESULT CreateJoystick(const Guid& instance, JoystickDevice** out);

 private:
  DirectInput() = default;
  ~DirectInput();
  bool joystickReady_ = false;
};

// Every key event of the program goes through here to the keyboard device, if one exists.
void PostKeyboardEvent(uint32_t dik, bool pressed);
// Whether the game window has the focus: a foreground device cannot be acquired without it,
// and losing it takes acquired devices away.
void SetInputForeground(bool foreground);
bool InputForeground();

// Faults a test can inject into the next creations (each true makes that step fail).
struct InputFaults {
  bool createObject = false;
  bool createKeyboard = false;
  bool createJoystick = false;
  bool joystickProperties = false;  // an opened joystick refuses its axis range
  bool enumerate = false;           // EnumJoysticks fails
  bool onlyVirtualJoysticks = false;  // EnumJoysticks passes over the machine's own joysticks
};
void SetInputFaults(const InputFaults& faults);

// Tests: plugs in a joystick that exists only in this program (two axes, four buttons), listed
// and opened like a real one; false when SDL cannot make one. Unplug removes it again.
bool PlugVirtualJoystick(const std::string& name);
void UnplugVirtualJoysticks();

}  // namespace sorumedo
