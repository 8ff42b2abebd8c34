#include "platform/system/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sorumedo {
namespace {

struct EventHub {
  std::mutex lock;
  std::condition_variable changed;
};

// Process-wide: WaitAny waits on any events together, so every event shares one lock and one
// condition (simple and free of lost wake-ups; the game has a handful of events and few
// waiters). Made once and never destroyed: a thread may still wait on it while the process
// ends (an exit from inside a library), and destroying a condition variable with a waiter
// blocks for ever.
EventHub* const events = new EventHub();

std::mutex& EventsLock() { return events->lock; }
std::condition_variable& EventsChanged() { return events->changed; }

}  // namespace

Event::Event(bool autoReset) : autoReset_(autoReset) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> guard(EventsLock());
    signalled_ = true;
  }
  EventsChanged().notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> guard(EventsLock());
  signalled_ = false;
}

bool Event::TakeLocked() {
  if (!signalled_) return false;
  if (autoReset_) signalled_ = false;
  return true;
}

bool Event::Wait(int timeoutMs) {
  Event* self = this;
  return WaitAny(&self, 1, timeoutMs) == 0;
}

int Event::WaitAny(Event* const* events, int count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(EventsLock());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (int i = 0; i < count; ++i) {
      if (events[i] != nullptr && events[i]->TakeLocked()) return i;
    }
    if (timeoutMs < 0) {
      EventsChanged().wait(guard);
    } else if (EventsChanged().wait_until(guard, deadline) == std::cv_status::timeout) {
      for (int i = 0; i < count; ++i) {
        if (events[i] != nullptr && events[i]->TakeLocked()) return i;
      }
      return -1;
    }
  }
}

}  // namespace sorumedo
