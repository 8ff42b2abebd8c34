// Sprite-sheet loading and palette-index conversion: the five pictures land in their sheets in
// every display depth with picture 110's colours, the game palette and the window palette are
// rebuilt, and lifeGageColor is palette entry 21 in the primary surface's format.
#include "dxctrl/sprite_sheets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/ddf_loader.h"
#include "base/error_log.h"
#include "dxctrl/devices.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "platform/display/desktop.h"
#include "platform/display/system_palette.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

// A position is the shift of a channel's lowest bit, a loss is how many of 8 bits the format
// drops, and a mask covers the bits left. In 565, red has 5 bits starting at bit 11, so it reads
// 11, 3 (8 - 5) and 0x1F. The result codes are part of the contract: 0 for success, 1 for a null
// surface, 2 when the format cannot be read and 3 for depths without channel masks, here 8 and 4
// bits.
TEST(ReadChannelShifts, FindsPositionsAndLossesOfEachFormat) {
  struct Case {
    const char* name;
    PixelFormat format;
    uint32_t result;
    ChannelLayout want;
  };
  const Case cases[] = {
      {"565", kFormat565, 0, {11, 3, 0x1F, 5, 2, 0x3F, 0, 3, 0x1F}},
      {"555", kFormat555, 0, {10, 3, 0x1F, 5, 3, 0x1F, 0, 3, 0x1F}},
      {"24", kFormat24, 0, {16, 0, 0xFF, 8, 0, 0xFF, 0, 0, 0xFF}},
      {"32", kFormat32, 0, {16, 0, 0xFF, 8, 0, 0xFF, 0, 0, 0xFF}},
      {"32 bgr", PixelFormat{32, 0xFF, 0xFF00, 0xFF0000}, 0, {0, 0, 0xFF, 8, 0, 0xFF, 16, 0, 0xFF}},
      {"8", kFormat8, 3, {}},
      {"4", PixelFormat{4, 0, 0, 0}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfacePtr s(Surface::Create(4, 4, c.format));
    ASSERT_NE(s, nullptr);
    ChannelLayout got{};
    ASSERT_EQ(ReadChannelShifts(s.get(), &got), c.result);
    // On a failure the layout holds nothing to compare, so the field checks run just for result 0.
    if (c.result != 0) continue;
    EXPECT_EQ(got.redPosition, c.want.redPosition);
    EXPECT_EQ(got.redLoss, c.want.redLoss);
    EXPECT_EQ(got.redMask, c.want.redMask);
    EXPECT_EQ(got.greenPosition, c.want.greenPosition);
    EXPECT_EQ(got.greenLoss, c.want.greenLoss);
    EXPECT_EQ(got.greenMask, c.want.greenMask);
    EXPECT_EQ(got.bluePosition, c.want.bluePosition);
    EXPECT_EQ(got.blueLoss, c.want.blueLoss);
    EXPECT_EQ(got.blueMask, c.want.blueMask);
  }
  ChannelLayout layout{};
  EXPECT_EQ(ReadChannelShifts(nullptr, &layout), 1u);
  SurfacePtr s(Surface::Create(4, 4, kFormat565));
  // The surface is real here, so the armed fault must come back as 2 and not as the null surface's
  // 1.
  FailNextDisplayCall(DisplayOp::kGetPixelFormat);
  EXPECT_EQ(ReadChannelShifts(s.get(), &layout), 2u);
}

// On an 8-bit surface the index is the pixel; on deeper ones the entry's channels are cut to the
// format and shifted into place. The codes 1, 2 and 3 match those of ReadChannelShifts, and 4 says
// that the nested layout read failed after the first format read had worked.
TEST(PaletteIndexToPixel, ConvertsAnEntryOrGivesTheIndexOrAFailureCode) {
  PaletteEntry palette[256] = {};
  palette[21] = {255, 255, 0, PC_RESERVED};
  // Each channel has low bits that 565 cannot hold: 0x84 >> 3 is 16, 0x42 >> 2 is 16 and 0x21 >> 3
  // is 4, which packs to 0x8204. The 24-bit case keeps them all as 0x844221.
  palette[40] = {0x84, 0x42, 0x21, 0};
  struct Case {
    const char* name;
    PixelFormat format;
    uint32_t index;
    uint32_t result;
    uint32_t pixel;
  };
  const Case cases[] = {
      {"8 bits: the index", kFormat8, 21, 0, 21},
      {"565 yellow", kFormat565, 21, 0, 0xFFE0},
      {"555 yellow", kFormat555, 21, 0, 0x7FE0},
      {"32 yellow", kFormat32, 21, 0, 0xFFFF00},
      {"565 loses low bits", kFormat565, 40, 0, (0x84 >> 3) << 11 | (0x42 >> 2) << 5 | 0x21 >> 3},
      {"24", kFormat24, 40, 0, 0x844221},
      {"4 bits", PixelFormat{4, 0, 0, 0}, 21, 3, 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurfacePtr s(Surface::Create(4, 4, c.format));
    // The start value is a marker: the 4-bit case expects 12345 back, so a refused conversion must
    // leave the output alone.
    uint32_t pixel = 12345;
    EXPECT_EQ(PaletteIndexToPixel(s.get(), &pixel, c.index, palette), c.result);
    EXPECT_EQ(pixel, c.pixel);
  }
  uint32_t pixel = 0;
  EXPECT_EQ(PaletteIndexToPixel(nullptr, &pixel, 21, palette), 1u);
  SurfacePtr s(Surface::Create(4, 4, kFormat32));
  FailNextDisplayCall(DisplayOp::kGetPixelFormat);
  EXPECT_EQ(PaletteIndexToPixel(s.get(), &pixel, 21, palette), 2u);
  // The second argument lets one call through before the fault strikes. The conversion's own
  // format read succeeds and the one made for the channel layout fails, which gives 4 where the
  // test above gives 2.
  FailNextDisplayCall(DisplayOp::kGetPixelFormat, 1);  // the layout read fails
  EXPECT_EQ(PaletteIndexToPixel(s.get(), &pixel, 21, palette), 4u);
}

// The display set up as the game does it, in window mode on a desktop of the given format (or in
// full screen), with the five sheets created and the globals pointing at them.
class SpriteSheetTest : public ::testing::Test {
 protected:
  // Must run before LoadSpriteSheets, which fills surfaces that CreateDisplaySurfaces makes here.
  // The value 0xDEAD in lifeGageColor is a marker: a load that stops early leaves it, and a
  // finished one replaces it.
  void Build(bool fullScreen, const PixelFormat& desktop) {
    TheDesktop().Set(640, 480, desktop);
    settings_.ScreenMode = fullScreen ? kScreenModeFull : kScreenModeWindow;
    settings_.colorDepth = desktop.bitCount;
    settings_.lifeGageColor = 0xDEAD;
    settings_.instance = &module_;
    ASSERT_EQ(TheDevices().display.CreateDisplaySurfaces(&settings_), 1u);
  }

  // The display object is a global that outlives the fixture, so sheet pointers, desktop format,
  // palette and armed faults are all put back for the next test. The depth loop below also calls
  // this by hand and the framework calls it once more at the end, so it has to stand being run
  // twice.
  void TearDown() override {
    TheDevices().display.ReleaseDirectDraw();
    TheDevices().display.CharacterSurface = TheDevices().display.MapChipSurface =
        TheDevices().display.EffectSurface = TheDevices().display.FontAsciiSurface =
            TheDevices().display.LetterSurface = nullptr;
    TheDesktop().Set(640, 480, kFormat8);
    TheDesktop().palette().Reset();
    errorWatch.Stop();
    ClearDisplayFaults();
    TheDevices().display.settings = nullptr;  // the fixture's record goes with it
  }

  // The picture's palette indices, decoded into a plain 8-bit surface.
  SurfacePtr Indices(uint32_t picture, uint32_t w, uint32_t h) {
    SurfacePtr s(Surface::Create(w, h, kFormat8));
    ImageFile image;
    EXPECT_EQ(image.LoadDdf(s.get(), &module_, picture, nullptr), kDdfOk);
    return s;
  }

  AppSettingsRecord settings_{};
  int module_ = 0;
  ::sorumedo::testing::ShellWatch errorWatch;
};

TEST_F(SpriteSheetTest, DeeperDesktopsGetEveryPictureInPicture110sColours) {
  // Each depth needs a display of its own, so every round builds one and ends with TearDown.
  // Anything added to the loop has to come before that call, because the sheet pointers are null
  // after it.
  for (const PixelFormat& desktop : {kFormat565, kFormat555, kFormat24, kFormat32}) {
    SCOPED_TRACE(desktop.bitCount);
    Build(false, desktop);
    ASSERT_EQ(TheDevices().display.LoadSpriteSheets(&settings_), 1u);
    struct Sheet {
      Surface* surface;
      uint32_t picture;
    };
    for (const Sheet& sheet : {Sheet{TheDevices().display.CharacterSurface, 110},
                               Sheet{TheDevices().display.MapChipSurface, 111},
                               Sheet{TheDevices().display.FontAsciiSurface, 112},
                               Sheet{TheDevices().display.EffectSurface, 113},
                               Sheet{TheDevices().display.LetterSurface, 114}}) {
      SCOPED_TRACE(sheet.picture);
      SurfacePtr indices = Indices(sheet.picture, sheet.surface->width(), sheet.surface->height());
      // With an all-black palette every pixel would match a wanted value of 0 and the comparison
      // would prove nothing. Counting the pixels that are not 0 rules that out.
      int coloured = 0;
      for (uint32_t y = 0; y < sheet.surface->height(); y += 3)
        for (uint32_t x = 0; x < sheet.surface->width(); x += 3) {
          uint32_t want = 0;
          ASSERT_EQ(PaletteIndexToPixel(sheet.surface, &want, indices->GetPixel(x, y),
                                        TheDevices().display.GamePalette),
                    0u);
          ASSERT_EQ(sheet.surface->GetPixel(x, y), want) << x << "," << y;
          if (want != 0) ++coloured;
        }
      EXPECT_GT(coloured, 0) << "the picture is not blank";
    }
    // The gauge is drawn in the primary surface's format, so the wanted value is converted for
    // that surface and not for one of the sheets.
    uint32_t yellow = 0;
    ASSERT_EQ(PaletteIndexToPixel(TheDevices().display.PrimarySurface, &yellow, 21,
                                  TheDevices().display.GamePalette),
              0u);
    EXPECT_EQ(settings_.lifeGageColor, yellow);
    TearDown();
  }
}

TEST_F(SpriteSheetTest, GamePaletteAndWindowPaletteAreRebuiltOnAnEightBitDesktop) {
  Build(false, kFormat8);
  // Fills all 256 entries with a pattern that none of the checks below accept, so an entry that
  // the load does not rewrite shows up.
  std::memset(TheDevices().display.GamePalette, 0x33, sizeof(TheDevices().display.GamePalette));
  ASSERT_EQ(TheDevices().display.LoadSpriteSheets(&settings_), 1u);
  EXPECT_EQ(settings_.lifeGageColor, 21u);
  // In an 8-bit window Windows keeps ten static colours at each end of the palette. That leaves
  // entries 10 to 245, 236 in all, for the game, and PC_RESERVED marks them as its own changeable
  // entries.
  for (int i = 10; i <= 245; ++i)
    ASSERT_EQ(TheDevices().display.GamePalette[i].flags, PC_RESERVED) << i;
  // The sum is 0 just when all three channels are 0, so entry 0 is black. The bitwise AND below is
  // 255 just when all three are 255, so entry 255 is white.
  EXPECT_EQ(TheDevices().display.GamePalette[0].red + TheDevices().display.GamePalette[0].green +
                TheDevices().display.GamePalette[0].blue,
            0);
  EXPECT_EQ(TheDevices().display.GamePalette[255].red &
                TheDevices().display.GamePalette[255].green &
                TheDevices().display.GamePalette[255].blue,
            255);
  EXPECT_EQ(TheDevices().display.GamePalette[21].red, 255);
  EXPECT_EQ(TheDevices().display.GamePalette[21].green, 255);
  EXPECT_EQ(TheDevices().display.GamePalette[21].blue, 0);
  // The screen now shows the game's colours in its free entries.
  for (int i = 10; i <= 245; ++i) {
    ASSERT_EQ(TheDesktop().palette().entries()[i].red, TheDevices().display.GamePalette[i].red) << i;
    ASSERT_EQ(TheDesktop().palette().entries()[i].blue, TheDevices().display.GamePalette[i].blue) << i;
  }
  // Sheets keep the indices as they are.
  SurfacePtr indices = Indices(110, 256, 480);
  for (uint32_t y = 0; y < 480; y += 7)
    for (uint32_t x = 0; x < 256; x += 5)
      ASSERT_EQ(TheDevices().display.CharacterSurface->GetPixel(x, y), indices->GetPixel(x, y));
}

TEST_F(SpriteSheetTest, FullScreenKeepsIndicesAndTheLifeGaugeIndex) {
  // The desktop is 32 bits deep, yet the sheets come out with 8 bits and the gauge colour stays
  // the index 21. Full screen therefore does not follow the desktop's depth.
  Build(true, kFormat32);
  // Reset after Build and before the snapshot, so the comparison covers just what LoadSpriteSheets
  // does to the screen's palette.
  TheDesktop().palette().Reset();
  PaletteEntry before[256];
  std::memcpy(before, TheDesktop().palette().entries(), sizeof(before));
  ASSERT_EQ(TheDevices().display.LoadSpriteSheets(&settings_), 1u);
  EXPECT_EQ(settings_.lifeGageColor, 21u);
  EXPECT_EQ(TheDevices().display.CharacterSurface->bitCount(), 8u);
  EXPECT_EQ(std::memcmp(before, TheDesktop().palette().entries(), sizeof(before)), 0)
      << "no window palette in full screen";
}

TEST_F(SpriteSheetTest, AMissingSheetIsReportedAndStopsTheLoad) {
  Build(false, kFormat565);
  std::vector<std::string> reports;
  errorWatch.Start([&](const char* message, uint32_t) { reports.emplace_back(message); });
  Surface* font = TheDevices().display.FontAsciiSurface;
  // A null pointer stands for a sheet that was not created. The letter sheet is loaded after the
  // font, so a marker pixel in it shows whether the load went on past the failure.
  TheDevices().display.FontAsciiSurface = nullptr;
  TheDevices().display.LetterSurface->SetPixel(5, 5, 0x1234);
  EXPECT_EQ(TheDevices().display.LoadSpriteSheets(&settings_), 0u);
  TheDevices().display.FontAsciiSurface = font;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Failed Load FontAscii Data");
  EXPECT_EQ(TheDevices().display.LetterSurface->GetPixel(5, 5), 0x1234u)
      << "later sheets are not loaded";
  // The marker from Build is still there: a load that stops at a sheet does not reach the gauge
  // colour.
  EXPECT_EQ(settings_.lifeGageColor, 0xDEADu);
  EXPECT_EQ(TheDevices().display.LoadSpriteSheets(nullptr), 0u);
}

TEST_F(SpriteSheetTest, ReloadAfterLostSurfacesBringsThePicturesBack) {
  Build(false, kFormat565);
  ASSERT_EQ(TheDevices().display.LoadSpriteSheets(&settings_), 1u);
  std::vector<uint32_t> first;
  for (uint32_t x = 0; x < 640; ++x)
    first.push_back(TheDevices().display.MapChipSurface->GetPixel(x, 16));
  // Losing the surfaces drops their pictures. The load that follows must fail at the first sheet,
  // the characters, which is why that report is expected first.
  TheDevices().display.DirectDrawObject->LoseAllSurfaces();
  std::vector<std::string> reports;
  errorWatch.Start([&](const char* message, uint32_t) { reports.emplace_back(message); });
  EXPECT_EQ(TheDevices().display.LoadSpriteSheets(&settings_), 0u)
      << "lost sheets cannot be filled";
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], "Failed Load Character Sprite Data");
  // Restoring gives the surfaces memory again but not their pictures, so the sheets have to be
  // loaded a second time after it. One row of 640 map-chip pixels is compared with the copy taken
  // before the loss.
  ASSERT_EQ(TheDevices().display.DirectDrawObject->RestoreAllSurfaces(), DD_OK);
  ASSERT_EQ(TheDevices().display.LoadSpriteSheets(&settings_), 1u);
  for (uint32_t x = 0; x < 640; ++x)
    ASSERT_EQ(TheDevices().display.MapChipSurface->GetPixel(x, 16), first[x]) << x;
}

}  // namespace
}  // namespace sorumedo
