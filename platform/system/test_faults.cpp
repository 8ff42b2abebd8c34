#include "platform/system/test_faults.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/display/surface.h"
#include "platform/system/clock.h"

namespace sorumedo {
namespace {

constexpr int kLibraryKinds = 3;

// One display call's fault: the next call fails after `skip` good ones, or every call while held.
struct DisplayFault {
  bool armed = false;
  int skip = 0;
  bool held = false;
};

struct TestFaults {
  std::mutex lock;
  InputFaults input;
  SoundFaults sound;
  int buffersMade = 0;     // since the sound faults were armed
  int duplicatesMade = 0;  // likewise
  bool libraryLoadFails[kLibraryKinds] = {};
  std::array<DisplayFault, static_cast<size_t>(DisplayOp::kCount)> display;
  std::function<uint32_t()> clock;  // empty: timeGetTime reads the monotonic clock
};

// Process-wide: a test arms these knobs before the objects they fault exist (the device set-up
// makes its own input, sound and display objects), and those objects read them from whichever
// thread they run on (hence the lock). One holder for the platform's layers: input, sound, the
// device lists and the display (its calls, fonts, window palettes and driver listing), and the
// clock's test source, which timeGetTime (asked with no context by every floor and thread, as
// the system call it stands in for) reads.
TestFaults testFaults;

}  // namespace

void SetInputFaults(const InputFaults& faults) {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  testFaults.input = faults;
}

InputFaults CurrentInputFaults() {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  return testFaults.input;
}

void SetSoundFaults(const SoundFaults& faults) {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  testFaults.sound = faults;
  testFaults.buffersMade = 0;
  testFaults.duplicatesMade = 0;
}

bool SoundFaultSet(bool SoundFaults::*flag) {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  return testFaults.sound.*flag;
}

bool SoundBufferFails() {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  ++testFaults.buffersMade;
  return testFaults.sound.failBufferNumber != 0 &&
         testFaults.buffersMade == testFaults.sound.failBufferNumber;
}

bool SoundDuplicateFails() {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  ++testFaults.duplicatesMade;
  return testFaults.sound.failDuplicateNumber != 0 &&
         testFaults.duplicatesMade == testFaults.sound.failDuplicateNumber;
}

bool SoundLockLost() {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  if (testFaults.sound.lostLocks <= 0) return false;
  --testFaults.sound.lostLocks;
  return true;
}

bool DeviceLibraryLoadFails(int kind) {
  if (kind < 0 || kind >= kLibraryKinds) return false;
  std::lock_guard<std::mutex> guard(testFaults.lock);
  return testFaults.libraryLoadFails[kind];
}

void SetDeviceLibraryLoadFails(int kind, bool fail) {
  if (kind < 0 || kind >= kLibraryKinds) return;
  std::lock_guard<std::mutex> guard(testFaults.lock);
  testFaults.libraryLoadFails[kind] = fail;
}

void FailNextDisplayCall(DisplayOp op, int skip) {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  DisplayFault& f = testFaults.display[static_cast<size_t>(op)];
  f.armed = true;
  f.skip = std::max(skip, 0);
}

void HoldDisplayFault(DisplayOp op, bool held) {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  testFaults.display[static_cast<size_t>(op)].held = held;
}

void ClearDisplayFaults() {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  testFaults.display.fill(DisplayFault{});
}

void SetClockSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  testFaults.clock = std::move(source);
}

bool ReadTestClock(uint32_t* now) {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  if (!testFaults.clock) return false;
  *now = testFaults.clock();
  return true;
}

bool TakeDisplayFault(DisplayOp op) {
  std::lock_guard<std::mutex> guard(testFaults.lock);
  DisplayFault& f = testFaults.display[static_cast<size_t>(op)];
  if (f.held) return true;
  if (!f.armed) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  f.armed = false;
  return true;
}

}  // namespace sorumedo
