// The floor's pictures (bench/x_floor.cpp, and BM_FloorPicture beside the game's picture in
// bench/render_frame.cpp): a window of its own on the X server, a shared image holding one
// 32-bit row per picture row widened by the scale, and per picture only the necessary work: wait
// until the server is done with the last picture's pixels, copy every row of the picture into
// the image, one put per window row, the last asking for the completion event.
//
// Include it after every other header: Xlib's macros (None, Status, Bool, ...) would clash.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shmproto.h>
#undef min
#undef max

namespace floor_client {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// One row into the shared image with stores that go past the caches: the server reads the rows
// next, from another core, so a cached copy pays for taking every line back from it first.
// Both ends 32-byte aligned, the length a multiple of eight pixels. Needs AVX2 (CanStream).
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline void StreamRow(uint32_t* to, const uint32_t* from,
                                                      size_t pixels) {
  for (size_t i = 0; i < pixels; i += 8)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(from + i)));
}
// Makes the streamed stores visible to whoever reads the rows next.
inline void EndStreaming() { _mm_sfence(); }
inline bool CanStream() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
inline void StreamRow(uint32_t* to, const uint32_t* from, size_t pixels) {
  std::memcpy(to, from, pixels * 4);
}
inline void EndStreaming() {}
inline bool CanStream() { return false; }
#endif

class FloorWindow {
 public:
  FloorWindow() = default;
  FloorWindow(const FloorWindow&) = delete;
  FloorWindow& operator=(const FloorWindow&) = delete;
  ~FloorWindow() { Close(); }

  // Opens the display ($DISPLAY) and a window of 640 × 480 × scale at (x, y). False with the
  // reason in *problem.
  bool Open(int scale, int x, int y, bool libraryCopy, std::string* problem) {
    scale_ = scale;
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return Fail("cannot open the display", problem);
    int firstEvent = 0, firstError = 0;
    if (XShmQueryExtension(display_) != True ||
        XQueryExtension(display_, "MIT-SHM", &opcode_, &firstEvent, &firstError) != True) {
      return Fail("the display has no MIT-SHM", problem);
    }
    completionType_ = XShmGetEventBase(display_) + ShmCompletion;
    const int screen = DefaultScreen(display_);
    Visual* visual = DefaultVisual(display_, screen);
    const int depth = DefaultDepth(display_, screen);
    const int imageWidth = kWidth * scale;
    XSetWindowAttributes attributes{};
    // What a game's window asks for.
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask |
                            FocusChangeMask | PointerMotionMask;
    attributes.background_pixel = BlackPixel(display_, screen);
    window_ = XCreateWindow(display_, RootWindow(display_, screen), x, y,
                            static_cast<unsigned>(imageWidth),
                            static_cast<unsigned>(kHeight * scale), 0, depth, InputOutput, visual,
                            CWEventMask | CWBackPixel, &attributes);
    XStoreName(display_, window_, "x_floor");
    XMapWindow(display_, window_);
    image_ = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                             &segment_, static_cast<unsigned>(imageWidth), kHeight);
    if (image_ == nullptr || image_->bits_per_pixel != 32)
      return Fail("no 32-bit shared image for this visual", problem);
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * kHeight,
                            IPC_CREAT | 0600);
    if (segment_.shmid < 0) return Fail("no shared memory segment", problem);
    void* address = shmat(segment_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(segment_.shmid, IPC_RMID, nullptr);
      segment_.shmid = -1;
      return Fail("cannot attach the shared memory segment", problem);
    }
    segment_.shmaddr = image_->data = static_cast<char*>(address);
    segment_.readOnly = True;
    const bool attached = XShmAttach(display_, &segment_) == True;
    XSync(display_, False);
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached) {
      segment_.shmid = -1;
      return Fail("the server cannot reach the shared image", problem);
    }
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
    rowPixels_ = static_cast<size_t>(imageWidth);
    stream_ = !libraryCopy && CanStream() &&
              image_->bytes_per_line % 32 == 0 &&
              reinterpret_cast<uintptr_t>(image_->data) % 32 == 0;
    // Two pictures shown in turn, so that every row of every picture differs from the last.
    for (int p = 0; p < 2; ++p) {
      pictures_[p] = static_cast<uint32_t*>(
          std::aligned_alloc(64, (rowPixels_ * kHeight * 4 + 63) / 64 * 64));
      for (int row = 0; row < kHeight; ++row)
        for (size_t col = 0; col < rowPixels_; ++col)
          pictures_[p][row * rowPixels_ + col] =
              0xFF000000u |
              static_cast<uint32_t>(((col / scale + row + 7 * p) * 2654435761u) >> 8);
    }
    XSync(display_, False);
    return true;
  }

  Display* display() const { return display_; }
  int completionType() const { return completionType_; }
  bool streamed() const { return stream_; }
  long waits() const { return waits_; }

  // Reads every event the connection has (the server's completions among them); returns the
  // completions read.
  int Pump() {
    int completions = 0;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == completionType_) ++completions;
    }
    return completions;
  }

  // One picture: waits for the server to be done with the last one's pixels (its completion
  // event, or any later answer, says so; else a round trip), copies every row into the image
  // and sends the puts.
  void ShowPicture() {
    if (awaited_ != 0 && LastKnownRequestProcessed(display_) < awaited_) {
      XEventsQueued(display_, QueuedAfterReading);
      if (LastKnownRequestProcessed(display_) < awaited_) {
        ++waits_;
        XSync(display_, False);
      }
    }
    const uint32_t* from = pictures_[shown_++ & 1];
    const ptrdiff_t pitch = image_->bytes_per_line / 4;
    auto* to = reinterpret_cast<uint32_t*>(image_->data);
    if (stream_) {
      for (int row = 0; row < kHeight; ++row)
        StreamRow(to + row * pitch, from + row * rowPixels_, rowPixels_);
      EndStreaming();
    } else {
      for (int row = 0; row < kHeight; ++row)
        std::memcpy(to + row * pitch, from + row * rowPixels_, rowPixels_ * 4);
    }
    SendPuts();
  }

  void Close() {
    if (display_ == nullptr) return;
    if (segment_.shmid >= 0 && segment_.shmaddr != nullptr) XShmDetach(display_, &segment_);
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    XCloseDisplay(display_);
    display_ = nullptr;
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the segment's
      XDestroyImage(image_);
    }
    for (uint32_t*& p : pictures_) {
      std::free(p);
      p = nullptr;
    }
  }

 private:
  bool Fail(const char* why, std::string* problem) {
    *problem = why;
    return false;
  }

  // Image row r into window rows scale·r … scale·r + scale − 1, one request each, written under
  // one lock of the display (the cheapest way to send them through Xlib), the last asking for
  // the completion event.
  void SendPuts() {
    Display* dpy = display_;  // the name Xlib's request macros use
    const int windowRows = kHeight * scale_;
    LockDisplay(dpy);
    FlushGC(dpy, gc_);
    for (int w = 0; w < windowRows; ++w) {
      const bool last = w + 1 == windowRows;
      if (last) awaited_ = NextRequest(dpy);
      xShmPutImageReq* req;
      GetReq(ShmPutImage, req);
      req->reqType = static_cast<CARD8>(opcode_);
      req->shmReqType = X_ShmPutImage;
      req->drawable = window_;
      req->gc = gc_->gid;
      req->totalWidth = static_cast<CARD16>(image_->width);
      req->totalHeight = static_cast<CARD16>(image_->height);
      req->srcX = 0;
      req->srcY = static_cast<CARD16>(w / scale_);
      req->srcWidth = static_cast<CARD16>(image_->width);
      req->srcHeight = 1;
      req->dstX = 0;
      req->dstY = static_cast<INT16>(w);
      req->depth = static_cast<CARD8>(image_->depth);
      req->format = ZPixmap;
      req->sendEvent = last ? xTrue : xFalse;
      req->shmseg = static_cast<CARD32>(segment_.shmseg);
      req->offset = 0;
    }
    UnlockDisplay(dpy);
    SyncHandle();
    XFlush(dpy);
  }

  Display* display_ = nullptr;
  ::Window window_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{0, -1, nullptr, False};
  int opcode_ = 0;
  int completionType_ = 0;
  int scale_ = 1;
  size_t rowPixels_ = 0;
  bool stream_ = false;
  uint32_t* pictures_[2] = {nullptr, nullptr};
  unsigned long awaited_ = 0;  // the request number of the last put
  long shown_ = 0;
  long waits_ = 0;
};

}  // namespace floor_client
