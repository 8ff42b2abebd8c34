// Whether a thread of this process is parked in the kernel with no time limit: asleep in a futex
// wait (a mutex it waits for, a condition variable's wait) that only another thread can end.
// A test that must show that a thread does NOT go on (it waits for a lock, for a signal) waits
// until the thread is parked so, and then asserts: from then on nothing can wake it but the
// test, however long or short a loaded machine takes. No fixed sleep, no time to guess.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace sorumedo::testing {

inline pid_t ThisThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// /proc/self/task/<tid>/syscall: the number of the system call the thread sleeps in and its
// arguments; a futex wait's fourth argument is its time limit (0: none).
inline bool ParkedWithoutTimeLimit(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string statLine;
  if (!std::getline(stat, statLine)) return false;
  const size_t close = statLine.rfind(')');
  if (close == std::string::npos || close + 2 >= statLine.size() || statLine[close + 2] != 'S') {
    return false;
  }
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string callLine;
  if (!std::getline(call, callLine)) return false;
  std::istringstream fields(callLine);
  long number = -1;
  std::string uaddr, op, value, timeout;
  if (!(fields >> number >> uaddr >> op >> value >> timeout)) return false;
  return number == SYS_futex && timeout == "0x0";
}

// Waits (generously) until the thread is parked so; true when it is.
inline bool WaitUntilParked(pid_t tid, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Twice in a row, so that a thread caught between two short waits does not count.
    if (ParkedWithoutTimeLimit(tid)) {
      std::this_thread::yield();
      if (ParkedWithoutTimeLimit(tid)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace sorumedo::testing
