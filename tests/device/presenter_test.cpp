// The presentation: where the picture sits in the window (whole-number scale, black bars), the
// colour conversion, and what reaches the window from a flip or a window-mode copy, with the
// colour lookup rebuilt only when the palette in force changes.
#include "platform/system/presenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dxctrl/devices.h"
#include "dxctrl/palette.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "platform/display/desktop.h"
#include "platform/display/surface.h"
#include "platform/display/system_palette.h"
#include "platform/system/window.h"
#include "platform/system/window_system.h"

namespace sorumedo {
namespace {

TEST(PlacementTest, TheLargestWholeScaleThatFitsCentredWithBars) {
  const struct {
    int32_t outW, outH;
    PresentPlacement want;
  } cases[] = {
      {640, 480, {0, 0, 640, 480, 1}},
      {1280, 960, {0, 0, 1280, 960, 2}},
      {1300, 1000, {10, 20, 1280, 960, 2}},
      {1920, 1080, {320, 60, 1280, 960, 2}},  // a wide monitor: bars left and right
      {2560, 1440, {320, 0, 1920, 1440, 3}},
      {1279, 959, {319, 239, 640, 480, 1}},  // one pixel short of 2x stays at 1x
      {640, 1000, {0, 260, 640, 480, 1}},    // tall: bars above and below
      {320, 240, {0, 0, 320, 240, 0}},       // smaller than the picture: fitted down
      {700, 300, {150, 0, 400, 300, 0}},
      {0, 480, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const PresentPlacement got = PlacePicture(c.outW, c.outH, 640, 480);
    EXPECT_EQ(got.x, c.want.x) << c.outW << "x" << c.outH;
    EXPECT_EQ(got.y, c.want.y) << c.outW << "x" << c.outH;
    EXPECT_EQ(got.width, c.want.width) << c.outW << "x" << c.outH;
    EXPECT_EQ(got.height, c.want.height) << c.outW << "x" << c.outH;
    EXPECT_EQ(got.scale, c.want.scale) << c.outW << "x" << c.outH;
  }
}

TEST(ConversionTest, EveryDepthBecomesTheSameOpaqueColour) {
  PaletteEntry palette[256] = {};
  palette[7] = PaletteEntry{255, 128, 8, 0};
  const struct {
    PixelFormat format;
    uint32_t pixel;
    uint32_t want;
  } cases[] = {
      {kFormat8, 7, 0xFFFF8008u},
      {kFormat32, 0x00FF8008u, 0xFFFF8008u},
      {kFormat24, 0x00FF8008u, 0xFFFF8008u},
      {kFormat565, 0xF800u, 0xFFFF0000u},  // full red stretches to 255
      {kFormat565, 0x07E0u, 0xFF00FF00u},
      {kFormat555, 0x001Fu, 0xFF0000FFu},
      {kFormat565, 0x0000u, 0xFF000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.bitCount << " " << std::hex << c.pixel);
    SurfacePtr s(Surface::Create(4, 2, c.format));
    ASSERT_NE(s, nullptr);
    s->SetPixel(3, 1, c.pixel);
    uint32_t out[8] = {};
    Desktop desktop;
    Presenter presenter(desktop);
    presenter.ConvertPicture(s.get(), palette, out, 4);
    EXPECT_EQ(out[7], c.want);
  }
}

// A window to present into, on the headless driver (a real window is tested under Xvfb).
class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateGameWindow(WindowCreateInfo{});
    ASSERT_NE(window_, nullptr);
    WindowFrame frame;
    ASSERT_EQ(frame.Attach(window_), 1u);
    ASSERT_EQ(frame.SetMode(640, 480, 0), 1u);  // the output is the picture's size
    TheDesktop().palette().Reset();
  }
  void TearDown() override {
    DestroyWindow(window_);
    if (display_ != nullptr) display_->Release();
  }
  // A full-screen display whose back buffer holds index 7 everywhere.
  void FullScreen(Palette** palette) {
    display_ = DirectDraw::Create(TheDesktop());
    ASSERT_EQ(display_->Initialize(DriverKind::kDefault, nullptr), DD_OK);
    ASSERT_EQ(display_->SetCooperativeLevel(nullptr, 0x13), DD_OK);
    ASSERT_EQ(display_->SetDisplayMode(640, 480, 8, 0, 0), DD_OK);
    ASSERT_EQ(display_->CreateSurface({0x21, 0, 0, 1, 0x218, {}}, &primary_), DD_OK);
    ASSERT_EQ(primary_->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back_), DD_OK);
    PaletteEntry entries[256] = {};
    entries[7] = PaletteEntry{10, 20, 30, 0};
    ASSERT_EQ(display_->CreatePalette(DDPCAPS_8BIT, entries, palette), DD_OK);
    ASSERT_EQ(primary_->SetPalette(*palette), DD_OK);
    const BltEffects fill{7};
    ASSERT_EQ(back_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill), DD_OK);
  }

  WindowHandle window_ = nullptr;
  DirectDraw* display_ = nullptr;
  Surface* primary_ = nullptr;
  Surface* back_ = nullptr;
};

TEST_F(PresenterTest, AFlipShowsTheBackBufferThroughTheDisplayPaletteAndRebuildsOnlyOnChange) {
  Palette* palette = nullptr;
  FullScreen(&palette);
  const PresenterStats before = TheWindowSystem().presenter.stats();
  ASSERT_EQ(primary_->Flip(nullptr, 0), DD_OK);
  ASSERT_EQ(primary_->Flip(nullptr, 0), DD_OK);
  PresenterStats after = TheWindowSystem().presenter.stats();
  EXPECT_EQ(after.pictures - before.pictures, 1u) << "the same picture again is not presented";
  EXPECT_EQ(after.unchanged - before.unchanged, 1u);
  EXPECT_EQ(after.lookupBuilds - before.lookupBuilds, 1u) << "same palette: one lookup";
  uint32_t pixel = 0;
  ASSERT_TRUE(TheWindowSystem().presenter.ReadPixel(320, 240, &pixel));
  EXPECT_EQ(pixel, 0xFF0A141Eu);

  // A fade step changes the palette: the picture shows again in the new colours.
  const PaletteEntry dim{5, 10, 15, 0};
  ASSERT_EQ(palette->SetEntries(0, 7, 1, &dim), DD_OK);
  TheWindowSystem().presenter.ShowAgain();
  after = TheWindowSystem().presenter.stats();
  EXPECT_EQ(after.lookupBuilds - before.lookupBuilds, 2u);
  ASSERT_TRUE(TheWindowSystem().presenter.ReadPixel(0, 0, &pixel));
  EXPECT_EQ(pixel, 0xFF050A0Fu);
}

TEST_F(PresenterTest, AWindowModeCopyShowsTheBackSurfaceThroughTheScreenPalette) {
  display_ = DirectDraw::Create(TheDesktop());
  ASSERT_EQ(display_->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(display_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  ASSERT_EQ(display_->CreateSurface({1, 0, 0, 0, 0x200, {}}, &primary_), DD_OK);
  Clipper* clipper = nullptr;
  ASSERT_EQ(display_->CreateClipper(0, &clipper), DD_OK);
  ASSERT_EQ(primary_->SetClipper(clipper), DD_OK);
  ASSERT_EQ(display_->CreateSurface({7, 640, 480, 0, DDSCAPS_OFFSCREENPLAIN, {}}, &back_), DD_OK);
  back_->SetPixel(0, 0, 100);

  PaletteEntry game[256] = {};
  game[100] = PaletteEntry{200, 100, 50, 0};
  ASSERT_EQ(TheDevices().display.CreateWindowPalette(game), 1u);
  const Rect whole{0, 0, 640, 480};
  const PresenterStats before = TheWindowSystem().presenter.stats();
  ASSERT_EQ(primary_->Blt(&whole, back_, &whole, DDBLT_ASYNC, nullptr), DD_OK);
  uint32_t pixel = 0;
  ASSERT_TRUE(TheWindowSystem().presenter.ReadPixel(0, 0, &pixel));
  EXPECT_EQ(pixel, 0xFFC86432u);

  // The window palette's fade reaches the window although nothing is drawn.
  TheDevices().display.FadeOutWindowPalette(game, 128);
  ASSERT_TRUE(TheWindowSystem().presenter.ReadPixel(0, 0, &pixel));
  EXPECT_EQ(pixel, 0xFF000000u);
  EXPECT_GT(TheWindowSystem().presenter.stats().pictures - before.pictures, 2u)
      << "each change was shown";
  TheDevices().display.ReleaseWindowPalette();

  // A colour fill of the primary surface is no picture.
  const uint64_t pictures = TheWindowSystem().presenter.stats().pictures;
  const BltEffects fill{0};
  primary_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill);
  EXPECT_EQ(TheWindowSystem().presenter.stats().pictures, pictures);
}

TEST_F(PresenterTest, ThePictureOutlivesTheReleasedDisplayObjectOrPrimarySurface) {
  // However the display object or its primary surface goes, the presentation lets go of them
  // itself: an exposed window after that shows the last picture with the screen's palette and
  // reads nothing released (ASan holds the last point).
  enum class Teardown { kDevices, kDisplayObject, kPrimarySurface };
  for (const Teardown teardown :
       {Teardown::kDevices, Teardown::kDisplayObject, Teardown::kPrimarySurface}) {
    SCOPED_TRACE(static_cast<int>(teardown));
    Palette* palette = nullptr;
    FullScreen(&palette);
    ASSERT_EQ(primary_->Flip(nullptr, 0), DD_OK);
    uint32_t pixel = 0;
    ASSERT_TRUE(TheWindowSystem().presenter.ReadPixel(0, 0, &pixel));
    ASSERT_EQ(pixel, 0xFF0A141Eu) << "the display palette's colour 7";
    switch (teardown) {
      case Teardown::kDevices:
        TheDevices().display.DirectDrawObject = display_;
        TheDevices().display.PrimarySurface = primary_;
        TheDevices().display.ReleaseDirectDraw();
        EXPECT_EQ(TheDevices().display.DirectDrawObject, nullptr);
        display_ = nullptr;
        break;
      case Teardown::kDisplayObject:
        display_->Release();
        display_ = nullptr;
        break;
      case Teardown::kPrimarySurface:
        primary_->Release();  // the display object stays
        break;
    }
    primary_ = back_ = nullptr;
    const uint64_t pictures = TheWindowSystem().presenter.stats().pictures;
    TheWindowSystem().presenter.ShowAgain();
    EXPECT_EQ(TheWindowSystem().presenter.stats().pictures, pictures + 1);
    ASSERT_TRUE(TheWindowSystem().presenter.ReadPixel(0, 0, &pixel));
    const PaletteEntry& screen = TheDesktop().palette().entries()[7];
    EXPECT_EQ(pixel, 0xFF000000u | (uint32_t{screen.red} << 16) | (uint32_t{screen.green} << 8) |
                         screen.blue)
        << "the screen palette's colour 7";
    if (display_ != nullptr) display_->Release();
    display_ = nullptr;
  }
}

// What a display object shows goes to the desktop it was made on, in that desktop's format,
// and nowhere else.
TEST(DesktopTest, ADisplayObjectRunsOnAndPresentsThroughTheDesktopItWasMadeOn) {
  struct Recorder final : Presentation {
    void Present(const Surface* primary, const Surface* picture) override {
      shown.push_back({primary, picture});
    }
    std::vector<std::pair<const Surface*, const Surface*>> shown;
  };
  Desktop desktop;
  desktop.Set(800, 600, kFormat565);
  Recorder recorder;
  desktop.SetPresentation(&recorder);
  const PresenterStats before = TheWindowSystem().presenter.stats();

  DirectDraw* display = DirectDraw::Create(desktop);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(&display->desktop(), &desktop);
  ASSERT_EQ(display->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(display->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  EXPECT_TRUE(display->displayFormat() == kFormat565);
  EXPECT_EQ(display->displayWidth(), 800u);
  EXPECT_FALSE(TheDesktop().format() == kFormat565) << "the program's desktop is untouched";
  Surface* primary = nullptr;
  ASSERT_EQ(display->CreateSurface({DDSD_CAPS, 0, 0, 0, DDSCAPS_PRIMARYSURFACE, {}}, &primary),
            DD_OK);
  SurfacePtr picture(Surface::Create(800, 600, kFormat565));
  const Rect whole{0, 0, 800, 600};
  ASSERT_EQ(primary->Blt(&whole, picture.get(), &whole, 0, nullptr), DD_OK);
  ASSERT_EQ(recorder.shown.size(), 1u);
  EXPECT_EQ(recorder.shown[0].first, primary);
  EXPECT_EQ(recorder.shown[0].second, picture.get());
  EXPECT_EQ(TheWindowSystem().presenter.stats().pictures, before.pictures);
  display->Release();
}

TEST_F(PresenterTest, AFailedFlipShowsNothing) {
  Palette* palette = nullptr;
  FullScreen(&palette);
  const uint64_t pictures = TheWindowSystem().presenter.stats().pictures;
  primary_->InjectResult(DDERR_SURFACELOST, 1);
  EXPECT_EQ(primary_->Flip(nullptr, 0), DDERR_SURFACELOST);
  EXPECT_EQ(TheWindowSystem().presenter.stats().pictures, pictures);
}

}  // namespace
}  // namespace sorumedo
