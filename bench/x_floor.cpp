// The floor of showing a 640 x 480 picture in an X window at 60 pictures a second: a minimal X
// client that does only the work any such program must do, and nothing of a game. Each picture
// it polls the connection (reading what came), waits for the server to be done with the last
// picture's pixels, copies the picture's rows (already 32-bit, widened by the scale) into its
// shared image, and sends one put per window row, the last asking for the completion event
// (bench/x_floor.h). Every row changes in every picture, as in a battle whose view scrolls with
// each step. The copy goes past the caches (AVX2 streaming stores) where the processor has
// them; --memcpy makes it the C library's memcpy.
//
// scripts/measure-match-cpu.sh runs one beside each game under the same X server and divides the
// game's share of a core by this program's. With --poll-only it only wakes 60 times a second
// (no window, no pixels): the cost of the wakes alone.
//
// usage: x_floor [--scale N] [--x X] [--y Y] [--seconds S] [--poll-only] [--memcpy]
// It runs until SIGTERM or SIGINT (or S seconds) and then prints what it did on standard error.
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "x_floor.h"

namespace {

constexpr int64_t kPictureNs = 1000000000 / 60;

volatile sig_atomic_t stopSignal = 0;
void OnStop(int) { stopSignal = 1; }

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Options {
  int scale = 1;
  int x = 0;
  int y = 0;
  double seconds = 0;  // 0: until a signal
  bool pollOnly = false;
  bool libraryCopy = false;  // memcpy instead of stores that go past the caches
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "--poll-only") == 0) {
      o->pollOnly = true;
    } else if (std::strcmp(a, "--memcpy") == 0) {
      o->libraryCopy = true;
    } else if (std::strcmp(a, "--scale") == 0 && hasValue) {
      o->scale = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--x") == 0 && hasValue) {
      o->x = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--y") == 0 && hasValue) {
      o->y = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--seconds") == 0 && hasValue) {
      o->seconds = std::atof(argv[++i]);
    } else {
      return false;
    }
  }
  return o->scale >= 1 && o->scale <= 8 && o->seconds >= 0;
}

// Sleeps until the deadline or until the connection has something to read (then reads it all):
// the wait of any program that answers input between its pictures. No window: a timeout only.
// Returns the completion events read.
long PollUntil(floor_client::FloorWindow* window, int64_t deadline) {
  long completions = 0;
  const int fd = window != nullptr ? ConnectionNumber(window->display()) : -1;
  for (;;) {
    if (window != nullptr) completions += window->Pump();
    const int64_t left = deadline - NowNs();
    if (left <= 0 || stopSignal) return completions;
    pollfd p{fd, POLLIN, 0};
    const int ms = static_cast<int>((left + 999999) / 1000000);
    if (poll(&p, fd >= 0 ? 1 : 0, ms) < 0 && errno != EINTR) return completions;
    if ((p.revents & POLLIN) == 0 && NowNs() >= deadline) return completions;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: x_floor [--scale 1-8] [--x X] [--y Y] [--seconds S] [--poll-only] "
                 "[--memcpy]\n");
    return 64;
  }
  struct sigaction action {};
  action.sa_handler = &OnStop;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT}) sigaction(s, &action, nullptr);

  floor_client::FloorWindow window;
  if (!o.pollOnly) {
    std::string problem;
    if (!window.Open(o.scale, o.x, o.y, o.libraryCopy, &problem)) {
      std::fprintf(stderr, "x_floor: %s\n", problem.c_str());
      return 1;
    }
  }
  const int64_t start = NowNs();
  const int64_t end = o.seconds > 0 ? start + static_cast<int64_t>(o.seconds * 1e9) : INT64_MAX;
  int64_t deadline = start;
  long turns = 0, completions = 0;
  while (!stopSignal && deadline < end) {
    deadline += kPictureNs;
    completions += PollUntil(o.pollOnly ? nullptr : &window, deadline);
    if (stopSignal) break;
    if (!o.pollOnly) window.ShowPicture();
    ++turns;
  }
  const double wall = static_cast<double>(NowNs() - start) / 1e9;
  if (o.pollOnly) {
    std::fprintf(stderr, "x_floor: %ld turns without pictures in %.1f s\n", turns, wall);
  } else {
    std::fprintf(stderr,
                 "x_floor: %ld pictures at scale %d in %.1f s (%s), %ld completions, %ld waits "
                 "for the server\n",
                 turns, o.scale, wall, window.streamed() ? "streamed copy" : "memcpy", completions,
                 window.waits());
  }
  return 0;
}
