// The window layer in a real X server (Xvfb, started here on a free display): window mode at
// whole-number scales, a resized window with bars, desktop-wide full screen, and activation
// from the server's focus, the names and the icon the window manager reads, and the smallest
// size.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "assets/resources.h"
#include "dxctrl/devices.h"
#include "dxctrl/palette.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "platform/display/desktop.h"
#include "platform/display/surface.h"
#include "platform/input/direct_input.h"
#include "platform/system/presenter.h"
#include "platform/system/render_drivers.h"
#include "platform/system/window.h"
#include "platform/system/window_system.h"
#include "support/xvfb.h"

// Xlib last: its macros (None, Status, ...) would clash with the names above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sorumedo {
namespace {

constexpr int kScreenW = 1600;
constexpr int kScreenH = 1200;

class X11WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string display;
    if (!testing::StartXvfb(kScreenW, kScreenH, &display, &server_, &problem_)) return;
    setenv("DISPLAY", display.c_str(), 1);
    while (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) problem_ = SDL_GetError();
  }

  static void TearDownTestSuite() {
    while (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  void SetUp() override {
    ASSERT_TRUE(problem_.empty()) << problem_;
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  }

  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    TheWindowSystem().presenter.SetPath(PresentPath::kAutomatic);
    TheWindowSystem().presenter.AllowSharedImage(true);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
    if (display_ != nullptr) display_->Release();
    SetInitialWindowScale(1);
    Message m;
    while (PeekMessage(&m, true)) {
    }
  }

  // A window of the game's style, placed for a 640 × 480 client area (or full screen).
  void Open(int32_t scale, bool fullScreen) {
    SetInitialWindowScale(scale);
    WindowCreateInfo info;
    info.procedure = [this](WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
      messages_.push_back(Message{w, message, wParam, lParam, 0});
      return DefWindowProc(w, message, wParam, lParam);
    };
    window_ = CreateGameWindow(info);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    WindowFrame frame;
    ASSERT_EQ(frame.Attach(window_), 1u);
    ASSERT_EQ(frame.SetMode(640, 480, fullScreen ? 1 : 0), 1u);
    ShowWindow(window_, 1);
    SetFocus(window_);
  }

  SDL_Window* Native() const { return static_cast<SDL_Window*>(NativeWindow(window_)); }

  // Pumps the server's events until the window measures width × height (or 3 s pass).
  bool WaitForSize(int width, int height) {
    for (int i = 0; i < 300; ++i) {
      Message m;
      while (PeekMessage(&m, true)) DispatchMessage(m);
      int w = 0, h = 0;
      SDL_GetWindowSize(Native(), &w, &h);
      if (w == width && h == height) return true;
      SDL_Delay(10);
    }
    return false;
  }

  // Shows a picture of index 7 with (10, 20, 30) everywhere but a white top-left pixel.
  void Present(DriverKind driver = DriverKind::kDefault) {
    display_ = DirectDraw::Create(TheDesktop());
    ASSERT_EQ(display_->Initialize(driver, nullptr), DD_OK);
    ASSERT_EQ(display_->SetCooperativeLevel(nullptr, 0x13), DD_OK);
    ASSERT_EQ(display_->SetDisplayMode(640, 480, 8, 0, 0), DD_OK);
    ASSERT_EQ(display_->CreateSurface({0x21, 0, 0, 1, 0x218, {}}, &primary_), DD_OK);
    ASSERT_EQ(primary_->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back_), DD_OK);
    PaletteEntry entries[256] = {};
    entries[7] = PaletteEntry{10, 20, 30, 0};
    entries[255] = PaletteEntry{255, 255, 255, 0};
    ASSERT_EQ(display_->CreatePalette(DDPCAPS_8BIT, entries, &palette_), DD_OK);
    ASSERT_EQ(primary_->SetPalette(palette_), DD_OK);
    const BltEffects fill{7};
    ASSERT_EQ(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill), DD_OK);
    back_->SetPixel(0, 0, 255);
    ASSERT_EQ(primary_->Flip(nullptr, 0), DD_OK);
  }

  uint32_t Pixel(int x, int y) {
    uint32_t argb = 0;
    EXPECT_TRUE(TheWindowSystem().presenter.ReadPixel(x, y, &argb)) << x << "," << y;
    return argb;
  }

  // The X window behind the game window, and a connection of our own to the server (as a
  // window manager has), closed by the caller.
  ::Window XWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_EQ(SDL_GetWindowWMInfo(Native(), &info), SDL_TRUE);
    return info.info.x11.window;
  }

  // The whole window as the X server has it (0xFFRRGGBB), read on SDL's own connection after
  // everything sent before.
  bool ServerPixels(int width, int height, std::vector<uint32_t>* out) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(Native(), &info) != SDL_TRUE) return false;
    Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    out->resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        (*out)[static_cast<size_t>(y) * width + x] =
            0xFF000000u | (static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return true;
  }

  // Paints the whole window in one colour (0xRRGGBB) behind the presentation's back.
  void PaintWindow(uint32_t rgb) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(Native(), &info), SDL_TRUE);
    Display* display = info.info.x11.display;
    int width = 0, height = 0;
    SDL_GetWindowSize(Native(), &width, &height);
    GC gc = XCreateGC(display, info.info.x11.window, 0, nullptr);
    XSetForeground(display, gc, rgb);
    XFillRectangle(display, info.info.x11.window, gc, 0, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    XFreeGC(display, gc);
    XSync(display, False);
  }

  static inline std::string problem_;
  static inline pid_t server_ = -1;
  WindowHandle window_ = nullptr;
  DirectDraw* display_ = nullptr;
  Surface* primary_ = nullptr;
  Surface* back_ = nullptr;
  Palette* palette_ = nullptr;
  std::vector<Message> messages_;
};

constexpr uint32_t kBlue = 0xFF0A141Eu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

TEST_F(X11WindowTest, WindowModeShowsThePictureAtTheChosenWholeScale) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Open(scale, false);
    ASSERT_TRUE(WaitForSize(640 * scale, 480 * scale));
    Present();
    const PresentPlacement placed = TheWindowSystem().presenter.stats().last;
    EXPECT_EQ(placed.scale, scale);
    EXPECT_EQ(placed.x, 0);
    EXPECT_EQ(placed.y, 0);
    // The white pixel covers scale × scale screen pixels: sharp, not blended.
    EXPECT_EQ(Pixel(0, 0), kWhite);
    EXPECT_EQ(Pixel(scale - 1, scale - 1), kWhite);
    EXPECT_EQ(Pixel(scale, scale), kBlue);
    EXPECT_EQ(Pixel(640 * scale - 1, 480 * scale - 1), kBlue);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(GetClientSize(window_, &width, &height));
    EXPECT_EQ(width, 640) << "the game still sees a 640 × 480 client area";
    EXPECT_EQ(height, 480);
    TearDown();
    window_ = nullptr;
    display_ = nullptr;
  }
}

TEST_F(X11WindowTest, AResizedWindowKeepsWholePixelsWithBlackBars) {
  Open(1, false);
  ASSERT_TRUE(WaitForSize(640, 480));
  SDL_SetWindowSize(Native(), 1400, 1000);
  ASSERT_TRUE(WaitForSize(1400, 1000));
  Present();
  const PresentPlacement placed = TheWindowSystem().presenter.stats().last;
  EXPECT_EQ(placed.scale, 2);
  EXPECT_EQ(placed.x, 60);
  EXPECT_EQ(placed.y, 20);
  EXPECT_EQ(Pixel(30, 500), kBlack) << "bar on the left";
  EXPECT_EQ(Pixel(700, 10), kBlack) << "bar on top";
  EXPECT_EQ(Pixel(60, 20), kWhite);
  EXPECT_EQ(Pixel(700, 500), kBlue);
}

TEST_F(X11WindowTest, FullScreenCoversTheDesktopWithThePictureCentred) {
  Open(1, true);
  ASSERT_TRUE(WaitForSize(kScreenW, kScreenH));
  Present();
  const PresentPlacement placed = TheWindowSystem().presenter.stats().last;
  EXPECT_EQ(placed.scale, 2);
  EXPECT_EQ(placed.x, (kScreenW - 1280) / 2);
  EXPECT_EQ(placed.y, (kScreenH - 960) / 2);
  EXPECT_EQ(Pixel(5, 5), kBlack);
  EXPECT_EQ(Pixel(placed.x, placed.y), kWhite);
  EXPECT_EQ(Pixel(kScreenW / 2, kScreenH / 2), kBlue);
}

// The X server here has no DRI, so its GL would be a software rasteriser: the automatic choice
// writes the window's pixels and never makes a renderer (nor a GL context) to find that out.
TEST_F(X11WindowTest, WithoutAGraphicsCardThePictureGoesStraightIntoTheWindow) {
  // The display driver's kind decides first: emulation only writes the window's pixels, hardware
  // only takes a renderer (here SDL's own, named by the hint, so that no GL comes in); the
  // default driver asks the X server, which has no card.
  const struct {
    DriverKind driver;
    PresentPath path;
  } cases[] = {
      {DriverKind::kDefault, PresentPath::kWindowSurface},
      {DriverKind::kEmulationOnly, PresentPath::kWindowSurface},
      {DriverKind::kHardwareOnly, PresentPath::kRenderer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.driver));
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");  // TearDown clears it
    Open(1, false);
    ASSERT_TRUE(WaitForSize(640, 480));
    Present(c.driver);
    EXPECT_EQ(TheWindowSystem().presenter.path(), c.path);
    EXPECT_EQ(SDL_GetRenderer(Native()) != nullptr, c.path == PresentPath::kRenderer);
    EXPECT_EQ(Pixel(0, 0), kWhite);
    EXPECT_EQ(Pixel(639, 479), kBlue);
    TearDown();
    window_ = nullptr;
    display_ = nullptr;
  }
}

// What each path shows is exactly the plain conversion of the picture, pixel for pixel, read
// back from the X server: our own shared image at scale 1 and 2, SDL's window surface (the
// shared image turned off, as without MIT-SHM) and the renderer. A random picture through a
// random palette; then a few rows changed after the window was painted over by someone else
// (only those rows are converted and sent: the rest keeps the paint); then the same picture
// once more (not presented); a palette change (every row again); and a window larger than the
// picture (black bars, painted by the server on the shared image path).
TEST_F(X11WindowTest, EveryPathShowsExactlyThePlainConversionAtEachScale) {
  std::mt19937 random(12);
  enum class Way { kSharedImage, kSdlSurface, kRenderer };
  for (Way way : {Way::kSharedImage, Way::kSdlSurface, Way::kRenderer}) {
    const PresentPath path =
        way == Way::kRenderer ? PresentPath::kRenderer : PresentPath::kWindowSurface;
    for (int scale : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << (way == Way::kRenderer     ? "renderer"
                                            : way == Way::kSdlSurface ? "SDL's window surface"
                                                                      : "shared image")
                                        << " at " << scale);
      TheWindowSystem().presenter.SetPath(path);
      TheWindowSystem().presenter.AllowSharedImage(way ==
                                                   Way::kSharedImage);  // TearDown allows it again
      // SDL's own renderer stands in for a card: the texture path is the same, and no GL that
      // the processor emulates (llvmpipe) comes into the test.
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, path == PresentPath::kRenderer ? "software" : "");
      Open(scale, false);
      ASSERT_TRUE(WaitForSize(640 * scale, 480 * scale));
      const PresenterStats opened = TheWindowSystem().presenter.stats();
      Present();
      ASSERT_EQ(TheWindowSystem().presenter.path(), path);
      EXPECT_EQ(
          TheWindowSystem().presenter.stats().sharedImagePictures > opened.sharedImagePictures,
          way == Way::kSharedImage);
      Surface* primary = primary_;
      Surface* back = back_;
      Palette* palette = palette_;
      PaletteEntry entries[256];
      for (PaletteEntry& e : entries) {
        const uint32_t v = random();
        e = PaletteEntry{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                         static_cast<uint8_t>(v >> 16), 0};
      }
      ASSERT_EQ(palette->SetEntries(0, 0, 256, entries), DD_OK);
      for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) back->Row(y)[x] = static_cast<uint8_t>(random());

      // The window as the server has it, the picture at (left, top); rows of the picture for
      // which `painted` says so show the paint instead, and everything around it is black.
      constexpr uint32_t kPaint = 0xFF123456u;
      auto showsThePicture = [&](int32_t left, int32_t top,
                                 const std::vector<bool>& painted) -> ::testing::AssertionResult {
        int32_t width = 0, height = 0;
        SDL_GetWindowSize(Native(), &width, &height);
        std::vector<uint32_t> shown;
        if (!ServerPixels(width, height, &shown))
          return ::testing::AssertionFailure() << "nothing to read";
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const int px = x - left, py = y - top;
            uint32_t want = kBlack;
            if (px >= 0 && py >= 0 && px < 640 * scale && py < 480 * scale) {
              const PaletteEntry& e = entries[back->Row(py / scale)[px / scale]];
              want =
                  !painted.empty() && painted[py / scale]
                      ? kPaint
                      : 0xFF000000u | (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue;
            }
            if (shown[static_cast<size_t>(y) * width + x] != want) {
              return ::testing::AssertionFailure()
                     << "at (" << x << ", " << y << "): " << std::hex
                     << shown[static_cast<size_t>(y) * width + x] << " instead of " << want;
            }
          }
        }
        return ::testing::AssertionSuccess();
      };
      ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
      EXPECT_TRUE(showsThePicture(0, 0, {}));

      // Paint over the whole window; only the changed rows come back.
      PaintWindow(kPaint & 0xFFFFFFu);
      PresenterStats before = TheWindowSystem().presenter.stats();
      std::vector<bool> painted(480, way != Way::kRenderer);  // the renderer sends it all
      for (uint32_t y : {0u, 1u, 200u, 479u}) {
        back->Row(y)[y % 640] ^= 0x5A;
        painted[y] = false;
      }
      ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
      PresenterStats after = TheWindowSystem().presenter.stats();
      EXPECT_EQ(after.rowsConverted - before.rowsConverted, 4u);
      EXPECT_EQ(after.pictures - before.pictures, 1u);
      EXPECT_TRUE(showsThePicture(0, 0, painted));

      before = after;
      ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
      after = TheWindowSystem().presenter.stats();
      EXPECT_EQ(after.pictures, before.pictures) << "nothing changed: nothing presented";
      EXPECT_EQ(after.unchanged - before.unchanged, 1u);
      EXPECT_EQ(after.rowsConverted, before.rowsConverted);

      // A palette change converts every row again.
      const PaletteEntry dim{1, 2, 3, 0};
      entries[back->Row(10)[10]] = dim;
      ASSERT_EQ(palette->SetEntries(0, back->Row(10)[10], 1, &dim), DD_OK);
      TheWindowSystem().presenter.ShowAgain();
      EXPECT_EQ(TheWindowSystem().presenter.stats().rowsConverted - after.rowsConverted, 480u);
      EXPECT_TRUE(showsThePicture(0, 0, {}));

      // A larger window: the same scale, centred, black bars around it.
      PaintWindow(kPaint & 0xFFFFFFu);
      SDL_SetWindowSize(Native(), 640 * scale + 60, 480 * scale + 40);
      ASSERT_TRUE(WaitForSize(640 * scale + 60, 480 * scale + 40));
      TheWindowSystem().presenter.ShowAgain();
      EXPECT_EQ(TheWindowSystem().presenter.stats().last.scale, scale);
      EXPECT_TRUE(showsThePicture(30, 20, {}));
      TearDown();
      window_ = nullptr;
      display_ = nullptr;
    }
  }
}

TEST_F(X11WindowTest, TheServersFocusActivatesTheWindowAndTheInput) {
  Open(1, false);
  PostActivation(window_, false, false);  // as if the focus were elsewhere when it was shown
  ASSERT_FALSE(WindowHasFocus(window_));
  messages_.clear();
  bool activated = false;
  for (int i = 0; i < 300 && !activated; ++i) {
    Message m;
    while (PeekMessage(&m, true)) DispatchMessage(m);
    for (const Message& seen : messages_)
      if (seen.message == WM_ACTIVATE && (seen.wParam & 0xFFFF) == WA_ACTIVE) activated = true;
    SDL_Delay(10);
  }
  EXPECT_TRUE(activated);
  EXPECT_TRUE(WindowHasFocus(window_));
}

// The display driver chosen on the device setup sheet decides the renderer that shows the
// game's pictures: the game's own path (VideoDeviceMode, CreateDirectDraw, a full-screen primary
// surface and a flip) with each kind of choice, and every picture still arrives whole.
TEST_F(X11WindowTest, TheChosenDisplayDriverMakesTheRenderer) {
  struct Choice {
    std::string what;
    uint32_t mode;
    Guid guid;
    std::string renderer;  // empty: any
  };
#if defined(__SANITIZE_ADDRESS__)
  // The processor's GL compiles its shaders at the first drawing, and AddressSanitizer's
  // unwinding then deadlocks inside that compiler: the GL choices are left to the plain build.
  const bool withGl = false;
#else
  const bool withGl = true;
#endif
  // Emulation only writes the window's own pixels, without a renderer.
  std::vector<Choice> choices = {{"emulation only", kVideoDeviceEmulation, {}, "window surface"},
                                 {"default", kVideoDeviceDefault, {}, ""}};
  if (withGl) choices.push_back({"hardware only", kVideoDeviceHardware, {}, ""});
  EnumDisplayDrivers([&](const DisplayDriverInfo& driver) -> uint32_t {
    // Drivers for other systems' graphics (Direct3D, Metal) are not made on X.
    if (driver.guid != nullptr &&
        (driver.name == "software" || (withGl && driver.name == "opengl")))
      choices.push_back({driver.description, kVideoDeviceByGuid, *driver.guid, driver.name});
    return 1;
  });
  ASSERT_GE(choices.size(), 3u) << "SDL lists its software renderer";
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.what);
    Open(1, false);
    ASSERT_TRUE(WaitForSize(640, 480));
    TheDevices().display.VideoDeviceMode = c.mode;
    TheDevices().display.VideoDeviceGuid = c.guid;
    ASSERT_EQ(TheDevices().display.CreateDirectDraw(), 1u);
    ASSERT_EQ(TheDevices().display.CreatePrimarySurface(window_, 640, 480, 8, 1, kScreenModeFull),
              1u);
    ASSERT_EQ(TheDevices().display.GetAttachedBackSurface(&TheDevices().display.BackSurface), 1u);
    const BltEffects fill{255};
    ASSERT_EQ(
        TheDevices().display.BackSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill),
        DD_OK);
    ASSERT_EQ(TheDevices().display.PrimarySurface->Flip(nullptr, 0), DD_OK);
    if (!c.renderer.empty()) {
      EXPECT_EQ(TheWindowSystem().presenter.RendererName(), c.renderer);
    }
    EXPECT_EQ(Pixel(320, 240), kWhite) << "entry 255 of the system palette";
    TheDevices().display.ReleaseDirectDraw();
    TheDevices().display.BackSurface = nullptr;
    TearDown();
    window_ = nullptr;
  }
  TheDevices().display.VideoDeviceMode = kVideoDeviceDefault;
}

// What a window manager reads: _NET_WM_ICON holds the game's icon (resource 100) pixel for
// pixel, _NET_WM_NAME the title in UTF-8, and WM_NAME the same title in compound text (not the
// raw UTF-8 bytes typed as Latin-1 that older window managers would show as mojibake).
TEST_F(X11WindowTest, TheWindowManagerReadsTheIconAndBothNames) {
  Open(1, false);
  const std::string title = "そるめーど - Ayu";
  ASSERT_TRUE(SetWindowTitle(window_, title));
  ResourceView icon{};
  ASSERT_TRUE(FindResource(ResourceType::kIcon, 100, &icon));
  ASSERT_TRUE(SetWindowIconPng(window_, icon.data, icon.size));
  EXPECT_FALSE(SetWindowIconPng(window_, icon.data, icon.size / 2)) << "a cut-off picture";

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, icon.data, icon.size), 0);
  image.format = PNG_FORMAT_BGRA;  // _NET_WM_ICON holds ARGB words: B, G, R, A in memory order
  std::vector<uint8_t> expected(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, expected.data(), 0, nullptr), 0);

  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const ::Window xw = XWindow();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(x, xw, XInternAtom(x, "_NET_WM_ICON", False), 0, 1 << 20, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr) << "no _NET_WM_ICON";
  ASSERT_EQ(format, 32);
  const auto* words = reinterpret_cast<const unsigned long*>(data);  // Xlib gives longs
  ASSERT_GE(count, 2u);
  EXPECT_EQ(words[0], image.width);
  EXPECT_EQ(words[1], image.height);
  ASSERT_EQ(count, 2 + static_cast<unsigned long>(image.width) * image.height);
  size_t opaque = 0, mismatched = 0;
  for (size_t i = 0; i < count - 2; ++i) {
    const uint8_t* p = &expected[i * 4];
    const unsigned long argb =
        (static_cast<unsigned long>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
    if ((words[2 + i] & 0xFFFFFFFFul) != argb) ++mismatched;
    if (p[3] == 255) ++opaque;
  }
  XFree(data);
  EXPECT_EQ(mismatched, 0u);
  EXPECT_GT(opaque, count / 8) << "the icon is a picture, not an empty square";

  XTextProperty name{};
  ASSERT_NE(XGetWMName(x, xw, &name), 0);
  EXPECT_EQ(name.encoding, XInternAtom(x, "COMPOUND_TEXT", False));
  char** list = nullptr;
  int items = 0;
  ASSERT_EQ(Xutf8TextPropertyToTextList(x, &name, &list, &items), Success);
  ASSERT_EQ(items, 1);
  EXPECT_EQ(std::string(list[0]), title);
  XFreeStringList(list);
  XFree(name.value);

  ASSERT_EQ(XGetWindowProperty(x, xw, XInternAtom(x, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(x, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data),
            Success);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), title);
  XFree(data);
  XCloseDisplay(x);
}

// Shrunk to 500 x 400 from outside (there is no window manager here to keep the size hints),
// the window grows back to at least 640 x 480 and the picture stays at 1x.
TEST_F(X11WindowTest, AWindowMadeSmallerThanThePictureGrowsBack) {
  Open(1, false);
  ASSERT_TRUE(WaitForSize(640, 480));
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  const ::Window xw = XWindow();
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_NE(XGetWMNormalHints(x, xw, &hints, &supplied), 0);
  EXPECT_TRUE(hints.flags & PMinSize) << "window managers are told the smallest size";
  EXPECT_EQ(hints.min_width, 640);
  EXPECT_EQ(hints.min_height, 480);

  XResizeWindow(x, xw, 500, 400);
  XSync(x, False);
  XWindowAttributes attributes{};
  bool grown = false;
  for (int i = 0; i < 300 && !grown; ++i) {
    Message m;
    while (PeekMessage(&m, true)) DispatchMessage(m);
    XGetWindowAttributes(x, xw, &attributes);
    grown = attributes.width >= 640 && attributes.height >= 480;
    if (!grown) SDL_Delay(10);
  }
  XCloseDisplay(x);
  EXPECT_TRUE(grown) << "still " << attributes.width << " x " << attributes.height;
  ASSERT_TRUE(WaitForSize(640, 480));
  Present();
  EXPECT_EQ(TheWindowSystem().presenter.stats().last.scale, 1);
}

}  // namespace
}  // namespace sorumedo
