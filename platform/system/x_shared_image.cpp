// The shared image: one XImage over a System V shared memory segment, attached to the server
// of the window's display connection (the one SDL opened), and one graphics context for the
// puts and the black bars.
#include "platform/system/x_shared_image.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <cstring>
#include <vector>

// Xlib last, its request macros (Xlibint.h) with it; its min and max would clash with the
// standard library's.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shmproto.h>
#undef min
#undef max

namespace sorumedo {

class XSharedImage {
 public:
  Display* display = nullptr;
  ::Window window = 0;
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  GC gc = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int opcode = 0;  // the extension's major request code
  // The request number of the put whose completion is awaited (0: none).
  unsigned long awaited = 0;
  // The puts of the picture being sent: image row, window x, window y, width, height.
  std::vector<std::array<int32_t, 5>> puts;
};

namespace {

bool WindowOf(void* sdlWindow, Display** display, ::Window* window) {
  if (sdlWindow == nullptr) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr ||
      info.info.x11.window == 0) {
    return false;
  }
  *display = info.info.x11.display;
  *window = info.info.x11.window;
  return true;
}

// The first error of the requests while an ErrorTrap is set, kept here instead of going to the
// program's handler (which reports them as faults). Process-wide: Xlib's error handler is
// the process's and is called with no pointer of ours; only the loop's thread talks to the
// window's display, so one trap at a time.
int trappedError = 0;

int KeepError(Display*, XErrorEvent* error) {
  if (trappedError == 0) trappedError = error->error_code;
  return 0;
}

// Catches the errors of the requests made while it is set; the program's handler comes back
// with Release.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);  // the errors of earlier requests are not ours to keep
    trappedError = 0;
    previous_ = XSetErrorHandler(&KeepError);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap() { Release(); }

  // The error code of the first failed request since the trap was set (0: none).
  int Release() {
    if (display_ != nullptr) {
      XSync(display_, False);
      XSetErrorHandler(previous_);
      display_ = nullptr;
      error_ = trappedError;
    }
    return error_;
  }

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
  int error_ = 0;
};

bool LittleEndianHost() {
  const uint32_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// True colour, or direct colour (SDL prefers it where the server has it, for gamma ramps, and
// fills its colour map with a straight ramp): either way the pixels SDL's own window surface
// would write.
bool IsXrgbVisual(const Visual* visual, int depth) {
  return visual != nullptr && (visual->c_class == TrueColor || visual->c_class == DirectColor) &&
         (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000ul &&
         visual->green_mask == 0x00FF00ul && visual->blue_mask == 0x0000FFul;
}

void Put(XSharedImage* s, int32_t row, int32_t x, int32_t y, int32_t width, int32_t height) {
  s->puts.push_back({row, x, y, width, height});
}

// The picture's puts as one batch of requests, the last asking for the completion event. The
// requests are what XShmPutImage sends, written under one lock of the display: XShmPutImage
// looks the extension up and takes the display's lock for each, and at twice the size a
// picture that scrolls is 960 of them.
void SendPuts(XSharedImage* s) {
  Display* dpy = s->display;  // the name Xlib's request macros use
  const ptrdiff_t offset = s->image->data - s->segment.shmaddr;
  LockDisplay(dpy);
  FlushGC(dpy, s->gc);
  for (size_t i = 0; i < s->puts.size(); ++i) {
    const std::array<int32_t, 5>& put = s->puts[i];
    const bool last = i + 1 == s->puts.size();
    if (last) s->awaited = NextRequest(dpy);
    xShmPutImageReq* req;
    GetReq(ShmPutImage, req);
    req->reqType = static_cast<CARD8>(s->opcode);
    req->shmReqType = X_ShmPutImage;
    req->drawable = s->window;
    req->gc = s->gc->gid;
    req->totalWidth = static_cast<CARD16>(s->image->width);
    req->totalHeight = static_cast<CARD16>(s->image->height);
    req->srcX = 0;
    req->srcY = static_cast<CARD16>(put[0]);
    req->srcWidth = static_cast<CARD16>(put[3]);
    req->srcHeight = static_cast<CARD16>(put[4]);
    req->dstX = static_cast<INT16>(put[1]);
    req->dstY = static_cast<INT16>(put[2]);
    req->depth = static_cast<CARD8>(s->image->depth);
    req->format = ZPixmap;
    req->sendEvent = last ? xTrue : xFalse;
    req->shmseg = static_cast<CARD32>(s->segment.shmseg);
    req->offset = static_cast<CARD32>(offset);
  }
  UnlockDisplay(dpy);
  SyncHandle();
  s->puts.clear();
}

}  // namespace

XSharedImage* CreateXSharedImage(void* sdlWindow, int32_t width, int32_t height) {
  Display* display = nullptr;
  ::Window window = 0;
  if (width <= 0 || height <= 0 || !LittleEndianHost() || !WindowOf(sdlWindow, &display, &window))
    return nullptr;
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (XShmQueryExtension(display) != True ||
      XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError) != True) {
    return nullptr;
  }
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 ||
      !IsXrgbVisual(attributes.visual, attributes.depth)) {
    return nullptr;
  }
  auto* s = new XSharedImage();
  s->display = display;
  s->window = window;
  s->width = width;
  s->height = height;
  s->opcode = opcode;
  s->segment.shmid = -1;
  s->image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth),
                             ZPixmap, nullptr, &s->segment, static_cast<unsigned>(width),
                             static_cast<unsigned>(height));
  // The pixels as the presenter writes them: 32 bits each, in the processor's byte order.
  if (s->image == nullptr || s->image->bits_per_pixel != 32 || s->image->byte_order != LSBFirst ||
      s->image->bytes_per_line % 4 != 0) {
    FreeXSharedImage(s);
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(s->image->bytes_per_line) * height;
  s->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (s->segment.shmid < 0) {
    FreeXSharedImage(s);
    return nullptr;
  }
  void* address = shmat(s->segment.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(s->segment.shmid, IPC_RMID, nullptr);
    s->segment.shmid = -1;
    FreeXSharedImage(s);
    return nullptr;
  }
  s->segment.shmaddr = s->image->data = static_cast<char*>(address);
  s->segment.readOnly = True;  // the server only reads it
  // A server on another machine (or in another namespace) cannot reach the segment and says
  // so with an error.
  ErrorTrap trap(display);
  const bool attached = XShmAttach(display, &s->segment) == True;
  const int error = trap.Release();
  // Gone as soon as both sides let go of it, even if the program ends without freeing it.
  shmctl(s->segment.shmid, IPC_RMID, nullptr);
  if (!attached || error != 0) {
    s->segment.shmid = -1;  // not attached: nothing to detach
    FreeXSharedImage(s);
    return nullptr;
  }
  XGCValues values{};
  values.graphics_exposures = False;
  // Black, opaque in a window with an alpha channel.
  values.foreground = attributes.depth == 32 ? 0xFF000000ul : 0ul;
  s->gc = XCreateGC(display, window, GCGraphicsExposures | GCForeground, &values);
  if (s->gc == nullptr) {
    FreeXSharedImage(s);
    return nullptr;
  }
  return s;
}

void FreeXSharedImage(XSharedImage* s) {
  if (s == nullptr) return;
  if (s->segment.shmid >= 0 && s->display != nullptr) XShmDetach(s->display, &s->segment);
  if (s->gc != nullptr) XFreeGC(s->display, s->gc);
  if (s->display != nullptr) XFlush(s->display);
  if (s->segment.shmaddr != nullptr) shmdt(s->segment.shmaddr);
  if (s->image != nullptr) {
    s->image->data = nullptr;  // the segment's, not the library's to free
    XDestroyImage(s->image);
  }
  delete s;
}

bool XSharedImageFits(const XSharedImage* s, void* sdlWindow, int32_t width, int32_t height) {
  Display* display = nullptr;
  ::Window window = 0;
  return s != nullptr && WindowOf(sdlWindow, &display, &window) && display == s->display &&
         window == s->window && width == s->width && height == s->height;
}

uint32_t* XSharedImagePixels(XSharedImage* s, ptrdiff_t* pitchPixels) {
  *pitchPixels = s->image->bytes_per_line / 4;
  return reinterpret_cast<uint32_t*>(s->image->data);
}

bool WaitForXSharedImage(XSharedImage* s) {
  if (s->awaited == 0) return false;
  // The completion carries the put's request number: once any answer of that number or later
  // has been read (SDL reads the events with every pump), the server is done with the pixels.
  if (LastKnownRequestProcessed(s->display) < s->awaited)
    XEventsQueued(s->display, QueuedAfterReading);
  const bool waited = LastKnownRequestProcessed(s->display) < s->awaited;
  // Not yet: a round trip, after which every request sent before it has been carried out.
  if (waited) XSync(s->display, False);
  s->awaited = 0;
  return waited;
}

void FillXWindowBlack(XSharedImage* s, const int32_t (*rects)[4], int count) {
  std::vector<XRectangle> boxes;
  for (int i = 0; i < count; ++i) {
    if (rects[i][2] <= 0 || rects[i][3] <= 0) continue;
    boxes.push_back(XRectangle{static_cast<short>(rects[i][0]), static_cast<short>(rects[i][1]),
                               static_cast<unsigned short>(rects[i][2]),
                               static_cast<unsigned short>(rects[i][3])});
  }
  if (!boxes.empty())
    XFillRectangles(s->display, s->window, s->gc, boxes.data(), static_cast<int>(boxes.size()));
}

void PutXSharedImageRows(XSharedImage* s, int32_t first, int32_t rows, int32_t width, int32_t x,
                         int32_t y, int32_t step) {
  if (rows <= 0 || width <= 0) return;
  if (step <= 1) {
    Put(s, first, x, y + first, width, rows);
    return;
  }
  for (int32_t r = first; r < first + rows; ++r)
    for (int32_t k = 0; k < step; ++k) Put(s, r, x, y + r * step + k, width, 1);
}

void FinishXSharedImagePicture(XSharedImage* s) {
  if (!s->puts.empty()) SendPuts(s);
  XFlush(s->display);
}

bool ReadXWindowPixels(void* sdlWindow, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t* argb) {
  Display* display = nullptr;
  ::Window window = 0;
  if (!WindowOf(sdlWindow, &display, &window) || width <= 0 || height <= 0) return false;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 ||
      !IsXrgbVisual(attributes.visual, attributes.depth) || x < 0 || y < 0 ||
      x + width > attributes.width || y + height > attributes.height) {
    return false;
  }
  ErrorTrap trap(display);
  XImage* got = XGetImage(display, window, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
  const int error = trap.Release();
  if (got == nullptr || error != 0) {
    if (got != nullptr) XDestroyImage(got);
    return false;
  }
  for (int32_t row = 0; row < height; ++row)
    for (int32_t col = 0; col < width; ++col)
      argb[static_cast<ptrdiff_t>(row) * width + col] =
          0xFF000000u | (static_cast<uint32_t>(XGetPixel(got, col, row)) & 0xFFFFFFu);
  XDestroyImage(got);
  return true;
}

}  // namespace sorumedo
