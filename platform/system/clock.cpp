/*
 * Reads the time from a replaceable function when one is set, else from the steady clock; one
 * mutex guards both reading and swapping.
 */
#include "platform/system/clock.h"

#include <chrono>
#include <mutex>

namespace sorumedo {
namespace {

std::mutex& SourceLock() {
  static std::mutex lock;
  return lock;
}

std::function<uint32_t()>& Source() {
  static std::function<uint32_t()> source;
  return source;
}

uint32_t MonotonicMilliseconds() {
  using namespace std::chrono;
  const auto now = steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(duration_cast<milliseconds>(now).count());
}

}  // namespace

uint32_t timeGetTime() {
  std::lock_guard<std::mutex> guard(SourceLock());
  // The source runs with the lock held, so it must not call timeGetTime or SetClockSource: the
  // mutex is not recursive.
  if (Source()) return Source()();
  return MonotonicMilliseconds();
}

void SetClockSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> guard(SourceLock());
  Source() = std::move(source);
}

}  // namespace sorumedo
