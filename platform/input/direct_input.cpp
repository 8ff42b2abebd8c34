/*
 * Feeds key events from a window and joystick state from SDL to devices that must be acquired
 * before they can be read. Keys travel from WindowKey through Post into the keyboard's queue,
 * which GetDeviceData drains, while a joystick is read directly from SDL. Losing the focus marks
 * acquired devices lost, and reads then fail until Acquire succeeds with the window in front.
 * Devices call back into their DirectInput when destroyed, so they must be deleted before it is
 * released. Where both locks are held, the DirectInput's is taken before the keyboard's.
 */
#include "platform/input/direct_input.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/system/clock.h"

namespace sorumedo {
namespace {

Guid GuidFromSdl(SDL_JoystickGUID guid) {
  Guid out{};
  std::memcpy(out.bytes, guid.data, sizeof(out.bytes));
  return out;
}

}  // namespace

// --- keyboard ------------------------------------------------------------------------------

KeyboardDevice::~KeyboardDevice() { owner_->Forget(this); }

HRESULT KeyboardDevice::SetCooperativeLevel(WindowHandle window) {
  return owner_->Cooperate(window);
}

// Shrinking the buffer discards the newest events first: with ten queued and a new size of four,
// the four oldest remain.
void KeyboardDevice::SetBufferSize(uint32_t events) {
  std::lock_guard<std::mutex> guard(lock_);
  bufferSize_ = events;
  while (queue_.size() > bufferSize_) queue_.pop_back();
}

HRESULT KeyboardDevice::Acquire() {
  // Asked before taking the keyboard's lock, because Foreground takes the owner's lock. WindowKey
  // holds that one while Post waits for the keyboard's, so nesting them the other way round could
  // deadlock.
  if (!owner_->Foreground()) return DIERR_OTHERAPPHASPRIO;
  std::lock_guard<std::mutex> guard(lock_);
  if (!acquired_ || lost_) queue_.clear();  // a fresh acquisition starts with no stale events
  acquired_ = true;
  lost_ = false;
  return DI_OK;
}

HRESULT KeyboardDevice::Unacquire() {
  std::lock_guard<std::mutex> guard(lock_);
  acquired_ = false;
  queue_.clear();
  return DI_OK;
}

// On entry *count is the most events to take, on return the number removed. With five queued and
// *count 3, three are copied and two stay. A null events pointer still removes them, which flushes
// the queue.
HRESULT KeyboardDevice::GetDeviceData(DeviceObjectData* events, uint32_t* count) {
  if (count == nullptr) return DIERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(lock_);
  if (lost_) return DIERR_INPUTLOST;
  if (!acquired_) return DIERR_NOTACQUIRED;
  const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(queue_.size()));
  for (uint32_t i = 0; i < n; ++i) {
    if (events != nullptr) events[i] = queue_.front();
    queue_.pop_front();
  }
  *count = n;
  // An overflow is reported once, by the first read after it; the events returned with
  // DI_BUFFEROVERFLOW are still valid.
  const bool overflowed = overflowed_;
  overflowed_ = false;
  return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
}

void KeyboardDevice::Post(uint32_t dik, bool pressed, uint32_t time) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!acquired_ || lost_) return;
  if (queue_.size() >= bufferSize_) {
    overflowed_ = true;  // the newest events are dropped, as a full device buffer does
    return;
  }
  // The sequence number grows only for events that are queued, so dropped ones leave no gap in it.
  queue_.push_back({dik, pressed ? 0x80u : 0u, time, ++sequence_});
}

void KeyboardDevice::MarkLost() {
  std::lock_guard<std::mutex> guard(lock_);
  // A device that was not acquired has nothing to lose and goes on reporting DIERR_NOTACQUIRED.
  if (acquired_) lost_ = true;
  queue_.clear();
}

// --- joystick ------------------------------------------------------------------------------

JoystickDevice::JoystickDevice(DirectInput* owner, int sdlDeviceIndex)
    : owner_(owner), joystick_(SDL_JoystickOpen(sdlDeviceIndex)) {}

JoystickDevice::~JoystickDevice() {
  if (joystick_ != nullptr) SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
  owner_->Forget(this);
}

HRESULT JoystickDevice::SetCooperativeLevel(WindowHandle window) {
  return owner_->Cooperate(window);
}

HRESULT JoystickDevice::SetRange(uint32_t axisOffset, int32_t minimum, int32_t maximum) {
  if (CurrentInputFaults().joystickProperties) return DIERR_GENERIC;
  const int axis = axisOffset == kJoyAxisX ? 0 : axisOffset == kJoyAxisY ? 1 : -1;
  if (axis < 0 || minimum >= maximum) return DIERR_INVALIDPARAM;
  minimum_[axis] = minimum;
  maximum_[axis] = maximum;
  return DI_OK;
}

// The value is in ten-thousandths of the travel from the centre to an end, so 1000 ignores the
// inner tenth.
HRESULT JoystickDevice::SetDeadZone(uint32_t axisOffset, uint32_t value) {
  const int axis = axisOffset == kJoyAxisX ? 0 : axisOffset == kJoyAxisY ? 1 : -1;
  if (axis < 0 || value > 10000) return DIERR_INVALIDPARAM;
  deadZone_[axis] = value;
  return DI_OK;
}

HRESULT JoystickDevice::Acquire() {
  if (!owner_->Foreground()) return DIERR_OTHERAPPHASPRIO;
  if (joystick_ == nullptr) return DIERR_DEVICENOTREG;
  acquired_ = true;
  lost_ = false;
  return DI_OK;
}

HRESULT JoystickDevice::Unacquire() {
  acquired_ = false;
  return DI_OK;
}

void JoystickDevice::MarkLost() {
  if (acquired_) lost_ = true;
}

// Refreshes what SDL knows of its open joysticks. GetDeviceState does not do this itself, so call
// Poll before it to get current values.
HRESULT JoystickDevice::Poll() {
  if (joystick_ == nullptr) return DIERR_DEVICENOTREG;
  SDL_JoystickUpdate();
  return DI_OK;
}

// With a range of -1000..1000 and a dead zone of 1000, raw -16384 gives unit -0.5 and dead 0.1;
// travel is -0.4 / 0.9, about -0.444, and the axis reads -444.
int32_t JoystickDevice::ScaleAxis(int axis, int16_t raw) const {
  // Map SDL's -32768..32767 onto the range, then apply the dead zone around the centre: inside
  // it the axis reads the centre, outside it the rest of the travel is stretched to the ends.
  const double unit = raw < 0 ? raw / 32768.0 : raw / 32767.0;  // -1..1
  const double dead = deadZone_[axis] / 10000.0;
  double travel = 0.0;
  // A full dead zone makes dead 1.0, which unit cannot exceed on either side, so the divisions by
  // 1.0 - dead are never reached with zero.
  if (unit > dead) {
    travel = (unit - dead) / (1.0 - dead);
  } else if (unit < -dead) {
    travel = (unit + dead) / (1.0 - dead);
  }
  // Widened to double before adding, since the sum or difference of two large int32_t limits could
  // overflow.
  const double centre = (static_cast<double>(minimum_[axis]) + maximum_[axis]) / 2.0;
  const double half = (static_cast<double>(maximum_[axis]) - minimum_[axis]) / 2.0;
  return static_cast<int32_t>(centre + travel * half + (travel >= 0 ? 0.5 : -0.5));
}

HRESULT JoystickDevice::GetDeviceState(JoyState* state) {
  if (state == nullptr) return DIERR_INVALIDPARAM;
  if (joystick_ == nullptr) return DIERR_DEVICENOTREG;
  if (lost_) return DIERR_INPUTLOST;
  if (!acquired_) return DIERR_NOTACQUIRED;
  SDL_Joystick* joystick = static_cast<SDL_Joystick*>(joystick_);
  if (!SDL_JoystickGetAttached(joystick)) return DIERR_INPUTLOST;
  // Filled in a local first, so the caller's state is untouched on the error returns above.
  JoyState s{};
  // An axis the joystick lacks counts as raw 0, which scales to the centre of its range.
  s.lX = ScaleAxis(0, SDL_JoystickNumAxes(joystick) > 0 ? SDL_JoystickGetAxis(joystick, 0) : 0);
  s.lY = ScaleAxis(1, SDL_JoystickNumAxes(joystick) > 1 ? SDL_JoystickGetAxis(joystick, 1) : 0);
  const int buttons = std::min(SDL_JoystickNumButtons(joystick), 32);
  for (int i = 0; i < buttons; ++i) {
    s.buttons[i] = SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
  }
  // Hats are not read from SDL; all bits set is how DirectInput reports a centred hat.
  for (uint32_t& pov : s.pov) pov = 0xFFFFFFFFu;
  *state = s;
  return DI_OK;
}

// --- the input object ----------------------------------------------------------------------

HRESULT DirectInput::Create(DirectInput** out) {
  if (out == nullptr) return DIERR_INVALIDPARAM;
  if (CurrentInputFaults().createObject) return DIERR_GENERIC;
  *out = new DirectInput();
  return DI_OK;
}

DirectInput::~DirectInput() {
  if (window_ != nullptr) ClearWindowInput(window_, this);
  if (joystickReady_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// The old window is detached before the new one is attached. If attaching fails, no window is left
// set, not the previous one, and Foreground then answers true. Both window calls are made with
// lock_ released.
HRESULT DirectInput::Cooperate(WindowHandle window) {
  WindowHandle previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (window == window_) return DI_OK;
    previous = window_;
    window_ = window;
  }
  if (previous != nullptr) ClearWindowInput(previous, this);
  if (window != nullptr && !SetWindowInput(window, this)) {
    std::lock_guard<std::mutex> guard(lock_);
    window_ = nullptr;
    return DIERR_INVALIDPARAM;
  }
  return DI_OK;
}

bool DirectInput::Foreground() const {
  WindowHandle window = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    window = window_;
  }
  return window == nullptr || WindowHasFocus(window);
}

void DirectInput::WindowKey(uint32_t dik, bool pressed) {
  std::lock_guard<std::mutex> guard(lock_);
  // Holding lock_ during Post keeps the keyboard alive: its destructor has to get through Forget,
  // which waits for the same lock.
  if (keyboard_ != nullptr) keyboard_->Post(dik, pressed, timeGetTime());
}

void DirectInput::WindowFocus(bool active) {
  if (active) return;  // the next acquisition brings the devices back
  KeyboardDevice* keyboard = nullptr;
  std::vector<JoystickDevice*> joysticks;
  {
    std::lock_guard<std::mutex> guard(lock_);
    keyboard = keyboard_;
    joysticks = joysticks_;
  }
  if (keyboard != nullptr) keyboard->MarkLost();
  for (JoystickDevice* j : joysticks) j->MarkLost();
}

void DirectInput::Forget(const KeyboardDevice* keyboard) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only the current keyboard is cleared, so deleting one that a later CreateKeyboard replaced
  // does not cut off its successor.
  if (keyboard_ == keyboard) keyboard_ = nullptr;
}

void DirectInput::Forget(const JoystickDevice* joystick) {
  std::lock_guard<std::mutex> guard(lock_);
  joysticks_.erase(std::remove(joysticks_.begin(), joysticks_.end(), joystick), joysticks_.end());
}

uint32_t DirectInput::Release() {
  delete this;
  return 0;
}

HRESULT DirectInput::CreateKeyboard(KeyboardDevice** out) {
  if (out == nullptr) return DIERR_INVALIDPARAM;
  if (CurrentInputFaults().createKeyboard) return DIERR_GENERIC;
  auto* keyboard = new KeyboardDevice(this);
  std::lock_guard<std::mutex> guard(lock_);
  // Keys go to the keyboard created last; an earlier one receives no more.
  keyboard_ = keyboard;
  *out = keyboard;
  return DI_OK;
}

HRESULT DirectInput::EnumJoysticks(const std::function<uint32_t(const JoystickInfo&)>& callback) {
  const InputFaults faults = CurrentInputFaults();
  if (faults.enumerate) return DIERR_GENERIC;
  const bool onlyVirtual = faults.onlyVirtualJoysticks;
  // The subsystem is started on first use and kept until the destructor, which gives back this one
  // reference; SDL counts them.
  if (!joystickReady_) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return DIERR_GENERIC;
    joystickReady_ = true;
  }
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (onlyVirtual && !SDL_JoystickIsVirtual(i)) continue;
    JoystickInfo info{GuidFromSdl(SDL_JoystickGetDeviceGUID(i)),
                      SDL_JoystickNameForIndex(i) ? SDL_JoystickNameForIndex(i) : ""};
    if (callback(info) == DIENUM_STOP) break;
  }
  return DI_OK;
}

HRESULT DirectInput::CreateJoystick(const Guid& instance, JoystickDevice** out) {
  if (out == nullptr) return DIERR_INVALIDPARAM;
  if (CurrentInputFaults().createJoystick) return DIERR_GENERIC;
  if (!joystickReady_) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return DIERR_GENERIC;
    joystickReady_ = true;
  }
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    // SDL's device indexes can change between enumeration and creation, so the joystick is looked
    // up again by its GUID, converted the same way as in EnumJoysticks.
    if (GuidFromSdl(SDL_JoystickGetDeviceGUID(i)) == instance) {
      auto* device = new JoystickDevice(this, i);
      if (!device->IsOpen()) {
        // Must happen without lock_ held, because the device's destructor calls Forget, which
        // takes it. The device is not in the list yet, so Forget removes nothing.
        delete device;
        return DIERR_DEVICENOTREG;
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        joysticks_.push_back(device);
      }
      *out = device;
      return DI_OK;
    }
  }
  return DIERR_DEVICENOTREG;
}

VirtualJoystick::VirtualJoystick(const std::string& name) {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 2;
  desc.nbuttons = 4;
  desc.name = name.c_str();
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) {
    // Undoes the start above, since the destructor returns early for a negative instance_ and
    // would not do it.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return;
  }
  instance_ = SDL_JoystickGetDeviceInstanceID(index);
}

VirtualJoystick::~VirtualJoystick() {
  if (instance_ < 0) return;
  // Indexes shift as joysticks come and go: find this one by its instance id.
  for (int i = 0, count = SDL_NumJoysticks(); i < count; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  // Matches the constructor's SDL_InitSubSystem, even if the joystick was no longer found in the
  // list.
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace sorumedo
