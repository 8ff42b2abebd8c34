// Auto-reset or manual-reset events that one thread signals and another waits on, alone or
// together with others (the receive thread waits for "message waiting" or "stop").
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace sorumedo {

class Event {
 public:
  explicit Event(bool autoReset = true);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits until signalled; timeoutMs < 0 waits for ever. True when signalled (an auto-reset
  // event is then reset), false on time-out.
  bool Wait(int timeoutMs = -1);

  // Waits for the first of count events; returns its index (lowest index first when several
  // are signalled), or -1 on time-out.
  static int WaitAny(Event* const* events, int count, int timeoutMs = -1);

 private:
  struct Waiter;
  bool TakeLocked();  // under lock_
  const bool autoReset_;
  std::mutex lock_;
  bool signalled_ = false;
  // The threads in WaitAny on this event now, each woken by Set (under lock_).
  std::vector<Waiter*> waiters_;
};

}  // namespace sorumedo
