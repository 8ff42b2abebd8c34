// The floor of showing a 640 x 480 picture in an X window at 60 pictures a second: a minimal X
// client that does only the work any such program must do, and nothing of a game. Each picture
// it polls the connection (reading what came), waits for the server to be done with the last
// picture's pixels, copies the picture's rows (already 32-bit, widened by the scale) into its
// shared image, and sends one put per window row, the last asking for the completion event.
// Every row changes in every picture, as in a battle whose view scrolls with each step.
//
// scripts/measure-match-cpu.sh runs one beside each game under the same X server and divides the
// game's share of a core by this program's. With --poll-only it only wakes 60 times a second
// (no window, no pixels): the cost of the wakes alone.
//
// The copy goes past the caches (AVX2 streaming stores) where the processor has them; --memcpy
// makes it the C library's memcpy.
//
// usage: x_floor [--scale N] [--x X] [--y Y] [--seconds S] [--poll-only] [--memcpy]
// It runs until SIGTERM or SIGINT (or S seconds) and then prints what it did on standard error.
#include <immintrin.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Xlib last, its request macros (Xlibint.h) with it.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shmproto.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int64_t kPictureNs = 1000000000 / 60;

volatile sig_atomic_t stopSignal = 0;
void OnStop(int) { stopSignal = 1; }

// A picture whose rows start on 32-byte boundaries for the streamed copy (640 pixels a row keeps
// every row aligned).
struct Picture {
  explicit Picture(size_t pixels)
      : data(static_cast<uint32_t*>(std::aligned_alloc(64, (pixels * 4 + 63) / 64 * 64))) {}
  ~Picture() { std::free(data); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  uint32_t* data;
};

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
// the wait of any program that answers input between its pictures. fd < 0: a timeout only.
// Returns the ShmCompletion events read.
int PollUntil(Display* display, int fd, int64_t deadline, int completionType) {
  int completions = 0;
  for (;;) {
    if (display != nullptr) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == completionType) ++completions;
      }
    }
    const int64_t left = deadline - NowNs();
    if (left <= 0 || stopSignal) return completions;
    pollfd p{fd, POLLIN, 0};
    const int ms = static_cast<int>((left + 999999) / 1000000);
    if (poll(&p, fd >= 0 ? 1 : 0, ms) < 0 && errno != EINTR) return completions;
    if (fd < 0 || (p.revents & POLLIN) == 0) {
      if (NowNs() >= deadline) return completions;
    }
  }
}

// One row into the shared image with stores that go past the caches: the server reads the rows
// next, from another core, so a cached copy pays for taking every line back from it first.
// Both ends 32-byte aligned, the length a multiple of 32 bytes.
__attribute__((target("avx2"))) void StreamRow(uint32_t* to, const uint32_t* from, size_t pixels) {
  for (size_t i = 0; i < pixels; i += 8)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(from + i)));
}

// image row r into window rows scale*r .. scale*r + scale - 1, one request each, written under
// one lock of the display (the cheapest way to send them through Xlib), the last one asking for
// the completion event. Returns the last request's number.
unsigned long SendPuts(Display* dpy, ::Window window, GC gc, XImage* image,
                       const XShmSegmentInfo& segment, int opcode, int scale) {
  const int windowRows = kHeight * scale;
  unsigned long last = 0;
  LockDisplay(dpy);
  FlushGC(dpy, gc);
  for (int w = 0; w < windowRows; ++w) {
    const bool isLast = w + 1 == windowRows;
    if (isLast) last = NextRequest(dpy);
    xShmPutImageReq* req;
    GetReq(ShmPutImage, req);
    req->reqType = static_cast<CARD8>(opcode);
    req->shmReqType = X_ShmPutImage;
    req->drawable = window;
    req->gc = gc->gid;
    req->totalWidth = static_cast<CARD16>(image->width);
    req->totalHeight = static_cast<CARD16>(image->height);
    req->srcX = 0;
    req->srcY = static_cast<CARD16>(w / scale);
    req->srcWidth = static_cast<CARD16>(image->width);
    req->srcHeight = 1;
    req->dstX = 0;
    req->dstY = static_cast<INT16>(w);
    req->depth = static_cast<CARD8>(image->depth);
    req->format = ZPixmap;
    req->sendEvent = isLast ? xTrue : xFalse;
    req->shmseg = static_cast<CARD32>(segment.shmseg);
    req->offset = 0;
  }
  UnlockDisplay(dpy);
  SyncHandle();
  XFlush(dpy);
  return last;
}

int PollOnly(const Options& o) {
  const int64_t start = NowNs();
  const int64_t end = o.seconds > 0 ? start + static_cast<int64_t>(o.seconds * 1e9) : INT64_MAX;
  int64_t deadline = start;
  long turns = 0;
  while (!stopSignal && deadline < end) {
    deadline += kPictureNs;
    PollUntil(nullptr, -1, deadline, -1);
    ++turns;
  }
  std::fprintf(stderr, "x_floor: %ld turns without pictures in %.1f s\n", turns,
               static_cast<double>(NowNs() - start) / 1e9);
  return 0;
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
  if (o.pollOnly) return PollOnly(o);

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_floor: cannot open the display\n");
    return 1;
  }
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (XShmQueryExtension(display) != True ||
      XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError) != True) {
    std::fprintf(stderr, "x_floor: the display has no MIT-SHM\n");
    return 1;
  }
  const int completionType = XShmGetEventBase(display) + ShmCompletion;
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const int imageWidth = kWidth * o.scale;
  XSetWindowAttributes attributes{};
  attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask |
                          FocusChangeMask | PointerMotionMask;
  attributes.background_pixel = BlackPixel(display, screen);
  const ::Window window =
      XCreateWindow(display, RootWindow(display, screen), o.x, o.y,
                    static_cast<unsigned>(imageWidth), static_cast<unsigned>(kHeight * o.scale), 0,
                    depth, InputOutput, visual, CWEventMask | CWBackPixel, &attributes);
  XStoreName(display, window, "x_floor");
  XMapWindow(display, window);

  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                  &segment, static_cast<unsigned>(imageWidth), kHeight);
  if (image == nullptr || image->bits_per_pixel != 32) {
    std::fprintf(stderr, "x_floor: no 32-bit shared image for this visual\n");
    return 1;
  }
  const size_t imageBytes = static_cast<size_t>(image->bytes_per_line) * kHeight;
  segment.shmid = shmget(IPC_PRIVATE, imageBytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) {
    std::fprintf(stderr, "x_floor: shmget: %s\n", std::strerror(errno));
    return 1;
  }
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = True;
  if (segment.shmaddr == reinterpret_cast<char*>(-1) || XShmAttach(display, &segment) != True) {
    std::fprintf(stderr, "x_floor: cannot share the image with the server\n");
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return 1;
  }
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  XGCValues values{};
  values.graphics_exposures = False;
  GC gc = XCreateGC(display, window, GCGraphicsExposures, &values);

  // Two pictures shown in turn, so that every row of every picture differs from the last.
  const size_t rowPixels = static_cast<size_t>(imageWidth);
  __builtin_cpu_init();
  const bool stream = !o.libraryCopy && __builtin_cpu_supports("avx2") &&
                      image->bytes_per_line % 32 == 0 &&
                      reinterpret_cast<uintptr_t>(image->data) % 32 == 0;
  Picture first(rowPixels * kHeight), second(rowPixels * kHeight);
  uint32_t* pictures[2] = {first.data, second.data};
  for (int p = 0; p < 2; ++p) {
    for (int y = 0; y < kHeight; ++y)
      for (size_t x = 0; x < rowPixels; ++x)
        pictures[p][y * rowPixels + x] =
            0xFF000000u | static_cast<uint32_t>(((x / o.scale + y + 7 * p) * 2654435761u) >> 8);
  }

  const int fd = ConnectionNumber(display);
  const int64_t start = NowNs();
  const int64_t end = o.seconds > 0 ? start + static_cast<int64_t>(o.seconds * 1e9) : INT64_MAX;
  int64_t deadline = start;
  long shown = 0, waits = 0, completions = 0;
  unsigned long awaited = 0;  // the request number of the last put
  while (!stopSignal && deadline < end) {
    deadline += kPictureNs;
    completions += PollUntil(display, fd, deadline, completionType);
    if (stopSignal) break;
    // The server must be done reading the last picture before its pixels are written again:
    // its completion event (or any later answer) says so; else a round trip.
    if (awaited != 0 && LastKnownRequestProcessed(display) < awaited) {
      ++waits;
      XSync(display, False);
    }
    const uint32_t* from = pictures[shown & 1];
    const ptrdiff_t pitch = image->bytes_per_line / 4;
    auto* to = reinterpret_cast<uint32_t*>(image->data);
    if (stream) {
      for (int y = 0; y < kHeight; ++y) StreamRow(to + y * pitch, from + y * rowPixels, rowPixels);
      _mm_sfence();
    } else {
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(to + y * pitch, from + y * rowPixels, rowPixels * 4);
    }
    awaited = SendPuts(display, window, gc, image, segment, opcode, o.scale);
    ++shown;
  }
  const double wall = static_cast<double>(NowNs() - start) / 1e9;
  std::fprintf(stderr,
               "x_floor: %ld pictures at scale %d in %.1f s (%s), %ld completions, %ld waits for "
               "the server\n",
               shown, o.scale, wall, stream ? "streamed copy" : "memcpy", completions, waits);
  XShmDetach(display, &segment);
  XFreeGC(display, gc);
  XCloseDisplay(display);
  shmdt(segment.shmaddr);
  image->data = nullptr;
  XDestroyImage(image);
  return 0;
}
