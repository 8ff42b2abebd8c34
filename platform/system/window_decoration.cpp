// What the window manager shows of a game window: its title (both the UTF-8 name and the old
// WM_NAME that older window managers read) and its icon; and the desktop's work area.
#include <SDL.h>
#include <SDL_syswm.h>
#include <png.h>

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

}  // namespace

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
