#include "platform/system/clock.h"

#include <chrono>

#include "platform/system/test_faults.h"

namespace sorumedo {

uint32_t timeGetTime() {
  // A test's source of time, when it set one, is kept with the platform's other test knobs
  // (platform/system/test_faults.cpp).
  if (uint32_t now = 0; ReadTestClock(&now)) return now;
  using namespace std::chrono;
  const auto now = steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(duration_cast<milliseconds>(now).count());
}

}  // namespace sorumedo
