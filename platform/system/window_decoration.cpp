// What the window manager shows of a game window: its title (both the UTF-8 name and the old
// WM_NAME that older window managers read) and its icon; and the desktop's work area.
#include <SDL.h>
#include <SDL_syswm.h>
#include <png.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/system/window.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif

namespace sorumedo {
namespace {

// SDL writes WM_NAME as the title's raw bytes typed as Latin-1, which older window managers
// show as mojibake for Japanese. The ICCCM form is COMPOUND_TEXT (plain STRING when the title
// is Latin-1 only); Xlib converts UTF-8 into it in any locale.
void SetCompoundTextName(SDL_Window* sdl, const std::string& title) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  char* text = const_cast<char*>(title.c_str());
  XTextProperty property{};
  if (Xutf8TextListToTextProperty(display, &text, 1, XStdICCTextStyle, &property) != Success)
    return;
  XSetTextProperty(display, info.info.x11.window, &property, XA_WM_NAME);
  XFree(property.value);
  XFlush(display);
#else
  (void)sdl;
  (void)title;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
bool X11Window(SDL_Window* sdl, Display** display, ::Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl == nullptr || SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11)
    return false;
  *display = info.info.x11.display;
  *window = info.info.x11.window;
  return true;
}

// The window's _NET_FRAME_EXTENTS as the X server has them now.
bool ReadFrameExtents(Display* display, ::Window window, WindowRect* extents) {
  const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type,
                                      &format, &count, &after, &data);
  const bool found = read == Success && type == XA_CARDINAL && format == 32 && count == 4;
  if (found) {
    const long* values = reinterpret_cast<const long*>(data);
    *extents = {static_cast<int32_t>(values[0]), static_cast<int32_t>(values[2]),
                static_cast<int32_t>(values[1]), static_cast<int32_t>(values[3])};
  }
  if (data != nullptr) XFree(data);
  return found;
}

// Whether a window manager that follows the desktop rules runs on the window's screen.
bool WindowManagerRuns(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                      XA_WINDOW, &type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return read == Success && type == XA_WINDOW && count == 1;
}
#endif

}  // namespace

bool GetWindowFrameExtents(WindowHandle window, WindowRect* extents) {
  auto* sdl = static_cast<SDL_Window*>(NativeWindow(window));
  if (sdl == nullptr || extents == nullptr) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = nullptr;
  ::Window x = 0;
  if (X11Window(sdl, &display, &x)) {
    // A window manager sets them when it takes the window on, which may come just after the
    // window is mapped; one that never does frames nothing we can measure.
    const bool managed = WindowManagerRuns(display);
    for (int tries = 0; tries < 50; ++tries) {
      if (ReadFrameExtents(display, x, extents)) return true;
      if (!managed) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
#endif
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) != 0) return false;
  *extents = {left, top, right, bottom};
  return true;
}

bool MoveWindowFrame(WindowHandle window, int32_t x, int32_t y) {
  auto* sdl = static_cast<SDL_Window*>(NativeWindow(window));
  if (sdl == nullptr) return false;
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (X11Window(sdl, &display, &xwindow)) {
    // A move request of a framed window places its frame's corner there (north-west gravity,
    // as the window's hints leave it); SDL learns the new place from the server.
    XMoveWindow(display, xwindow, x, y);
    XFlush(display);
    return true;
  }
#endif
  WindowRect frame{0, 0, 0, 0};
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) == 0) frame = {left, top, 0, 0};
  SDL_SetWindowPosition(sdl, x + frame.left, y + frame.top);
  return true;
}

bool GetDesktopWorkArea(WindowRect* area) {
  if (area == nullptr) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return false;
  SDL_Rect bounds{};
  if (SDL_GetDisplayUsableBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return false;
  *area = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
  return true;
}

bool SetWindowTitle(WindowHandle window, const std::string& title) {
  auto* sdl = static_cast<SDL_Window*>(NativeWindow(window));
  if (sdl == nullptr) return false;
  SDL_SetWindowTitle(sdl, title.c_str());
  SetCompoundTextName(sdl, title);
  return true;
}

bool SetWindowIconPng(WindowHandle window, const uint8_t* png, size_t size) {
  auto* sdl = static_cast<SDL_Window*>(NativeWindow(window));
  if (sdl == nullptr || png == nullptr || size == 0) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png, size) == 0) return false;
  // A window icon is small; anything larger than this is not an icon.
  if (image.width == 0 || image.height == 0 || image.width > 512 || image.height > 512) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return false;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 32,
      static_cast<int>(image.width * 4), SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return false;
  SDL_SetWindowIcon(sdl, surface);  // SDL copies the pixels into _NET_WM_ICON
  SDL_FreeSurface(surface);
  return true;
}

}  // namespace sorumedo
