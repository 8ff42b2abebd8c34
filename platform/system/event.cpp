#include "platform/system/event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace sorumedo {

// One thread in WaitAny: each event it waits on holds it in its list while the thread waits,
// and Set wakes it through its own condition. It lives on the waiting thread's stack, and an
// event lets it go under the event's lock, so Set never reaches one that is gone. The order
// of the locks is always the event's, then the waiter's.
struct Event::Waiter {
  std::mutex lock;
  std::condition_variable woken;
  bool set = false;  // an event it waits on was set since it last looked
};

Event::Event(bool autoReset) : autoReset_(autoReset) {}

void Event::Set() {
  std::lock_guard<std::mutex> guard(lock_);
  signalled_ = true;
  for (Waiter* waiter : waiters_) {
    std::lock_guard<std::mutex> waiterGuard(waiter->lock);
    waiter->set = true;
    waiter->woken.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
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
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  Waiter waiter;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(waiter.lock);
      waiter.set = false;
    }
    // Each event in turn is asked and, when it is not set, told to wake this thread: a Set
    // after the question reaches the waiter, so none is lost.
    int taken = -1;
    int asked = 0;
    for (; asked < count; ++asked) {
      Event* event = events[asked];
      if (event == nullptr) continue;
      std::lock_guard<std::mutex> guard(event->lock_);
      if (event->TakeLocked()) {
        taken = asked;
        break;
      }
      event->waiters_.push_back(&waiter);
    }
    const bool timedOut = timeoutMs >= 0 && Clock::now() >= deadline;
    if (taken < 0 && !timedOut) {
      std::unique_lock<std::mutex> guard(waiter.lock);
      const auto set = [&waiter] { return waiter.set; };
      if (timeoutMs < 0) {
        waiter.woken.wait(guard, set);
      } else {
        waiter.woken.wait_until(guard, deadline, set);
      }
    }
    for (int i = 0; i < asked; ++i) {
      Event* event = events[i];
      if (event == nullptr) continue;
      std::lock_guard<std::mutex> guard(event->lock_);
      std::erase(event->waiters_, &waiter);
    }
    if (taken >= 0) return taken;
    if (timedOut) return -1;
    // Woken or out of time: ask again (an auto-reset event may have gone to another waiter;
    // once the time is out, the last look decides).
  }
}

}  // namespace sorumedo
