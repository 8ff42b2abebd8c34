// Reports until the log file lands: standard error and the observer.
#include <cstdio>
#include <mutex>

#include "app/error_log.h"

namespace sorumedo {
namespace {
std::mutex lock;
ErrorLogObserver observer;
}  // namespace

void ErrorLog(const char* message, uint32_t number) {
  std::lock_guard<std::mutex> guard(lock);
  std::fprintf(stderr, "%s %u\n", message != nullptr ? message : "", number);
  if (observer) observer(message, number);
}

void SetErrorLogObserver(ErrorLogObserver o) {
  std::lock_guard<std::mutex> guard(lock);
  observer = std::move(o);
}

}  // namespace sorumedo
