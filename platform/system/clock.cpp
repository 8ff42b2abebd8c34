#include "platform/system/clock.h"

#include <chrono>
#include <mutex>

namespace sorumedo {
namespace {

struct ClockSource {
  std::mutex lock;
  std::function<uint32_t()> read;  // empty: the monotonic clock
};

// Process-wide: timeGetTime is the system's one millisecond clock, asked without a context by
// every floor and thread as the system call it stands in for; a test replaces its source
// before the code it times runs and puts it back after.
ClockSource clockSource;

uint32_t MonotonicMilliseconds() {
  using namespace std::chrono;
  const auto now = steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(duration_cast<milliseconds>(now).count());
}

}  // namespace

uint32_t timeGetTime() {
  std::lock_guard<std::mutex> guard(clockSource.lock);
  if (clockSource.read) return clockSource.read();
  return MonotonicMilliseconds();
}

void SetClockSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> guard(clockSource.lock);
  clockSource.read = std::move(source);
}

}  // namespace sorumedo
