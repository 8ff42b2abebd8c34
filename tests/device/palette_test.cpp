// The palette fades (levels, last palette, pacing, the busy flag) in both modes, and the window
// palette's life on the screen's palette.
#include "dxctrl/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dxctrl/devices.h"
#include "dxctrl/surfaces.h"
#include "platform/display/desktop.h"
#include "platform/display/system_palette.h"
#include "platform/system/clock.h"
#include "platform/system/gdi_palette.h"

namespace sorumedo {
namespace {

// A clock that moves on by one millisecond every time it is read.
class FadeTest : public ::testing::Test {
 protected:
  // The test's own settings record.
  AppSettingsRecord AppSettings;
  // Installs a clock whose readings go 5000, 5001, 5002 and so on. A fade that waits for 16 ms to
  // pass therefore ends after a few readings, without real time going by, and its pacing can be
  // checked exactly.
  void SetUp() override {
    now_ = 5000;
    SetClockSource([this] { return now_++; });
    // Green equals the index, so entry 100 is {255, 100, 128}, the colour most tests look at.
    // Entries 10 to 245 carry PC_RESERVED, the flag for colours that are animated; the ten at each
    // end stand for the static colours and have no flag.
    for (int i = 0; i < 256; ++i) {
      palette_[i] = PaletteEntry{255, static_cast<uint8_t>(i), 128,
                                 static_cast<uint8_t>(i >= 10 && i < 246 ? PC_RESERVED : 0)};
    }
    // All 256 entries are copied, so each shot keeps its colours even if the fade reuses its
    // buffer. The time comes straight from now_, because a reading through the clock would move it
    // on.
    TheDevices().display.SetFadeObserver([this](const PaletteEntry* shown) {
      Shot shot;
      std::memcpy(shot.entries, shown, sizeof(shot.entries));
      shot.time = now_;
      shots_.push_back(shot);
    });
    // The desktop palette and the devices are shared by the whole program, so whatever an earlier
    // test left in them is cleared before this one starts.
    TheDesktop().palette().Reset();
    AppSettings = AppSettingsRecord{};
    TheDevices().display.fadeBusy = 0;
  }
  // The observer and the clock source both capture this fixture, so they must be gone before it is
  // destroyed. The window palette and the display object live in the program's devices and would
  // otherwise leak into the next test.
  void TearDown() override {
    TheDevices().display.SetFadeObserver(nullptr);
    SetClockSource(nullptr);
    TheDevices().display.ReleaseWindowPalette();
    if (TheDevices().display.DirectDrawObject != nullptr)
      TheDevices().display.DirectDrawObject->Release();
    TheDevices().display.DirectDrawObject = nullptr;
  }

  // The display object is stored in the program's devices, where TearDown finds and releases it. A
  // second call overwrites that pointer, so a test that loops must release the object first. If
  // creation fails the result is null, as a function returning a value cannot use ASSERT.
  Palette* MakeDisplayPalette() {
    TheDevices().display.DirectDrawObject = DirectDraw::Create(TheDesktop());
    Palette* palette = nullptr;
    EXPECT_EQ(
        TheDevices().display.DirectDrawObject->CreatePalette(DDPCAPS_8BIT, palette_, &palette),
        DD_OK);
    return palette;
  }

  struct Shot {
    PaletteEntry entries[256];
    uint32_t time;
  };
  uint32_t now_ = 0;
  PaletteEntry palette_[256];
  std::vector<Shot> shots_;
};

// The window fades are checked on the desktop's palette, the full-screen ones on a display palette
// object passed to the call.
enum class Fade { kOutWindow, kInWindow, kOutFull, kInFull };

struct LevelCase {
  Fade fade;
  int32_t step;
  std::vector<int32_t> levels;  // scaled palettes shown before the last one
  bool lastIsPalette;           // else black
};

// Both ends are left out: a fade down stops above 0 and a fade up stops below 256, because the
// last palette is checked separately. With step 8, down gives 256, 248 ... 8 and up gives 0, 8 ...
// 248, 32 levels each. The step must be above zero or the loop would not end.
std::vector<int32_t> Levels(int32_t from, int32_t step, bool down) {
  std::vector<int32_t> out;
  for (int32_t level = from; down ? level > 0 : level < 256; level += down ? -step : step)
    out.push_back(level);
  return out;
}

TEST_F(FadeTest, EachFadeShowsItsLevelsThenItsLastPaletteSixteenMillisecondsApart) {
  // Steps of 0 and -5 are expected to act as 1, which gives 256 levels. A step of 300 leaves one
  // scaled palette, since 256 - 300 and 0 + 300 both fall outside the range at once.
  const std::vector<LevelCase> cases = {
      {Fade::kOutWindow, 8, Levels(256, 8, true), false},
      {Fade::kInWindow, 8, Levels(0, 8, false), true},
      {Fade::kOutFull, 8, Levels(256, 8, true), false},
      {Fade::kInFull, 8, Levels(0, 8, false), true},
      {Fade::kOutWindow, 0, Levels(256, 1, true), false},
      {Fade::kInFull, -5, Levels(0, 1, false), true},
      {Fade::kOutFull, 300, {256}, false},
      {Fade::kInWindow, 300, {0}, true},
  };
  // Checks the table itself first, so that a mistake in Levels is not taken for a fault in the
  // fades.
  ASSERT_EQ(cases[0].levels.size(), 32u);
  EXPECT_EQ(cases[0].levels.back(), 8);
  EXPECT_EQ(cases[1].levels.back(), 248);
  EXPECT_EQ(cases[4].levels.size(), 256u);  // with the last one: 257 changes
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.fade) << " step " << c.step);
    shots_.clear();
    // Both kinds of palette are made on each pass, whichever fade runs. The start time is taken
    // after that, so clock readings during the set-up do not count towards the first wait.
    ASSERT_EQ(TheDevices().display.CreateWindowPalette(palette_), 1u);
    Palette* display = MakeDisplayPalette();
    const uint32_t start = now_;
    uint32_t result = 0;
    switch (c.fade) {
      case Fade::kOutWindow:
        result = TheDevices().display.FadeOutWindowPalette(palette_, c.step);
        break;
      case Fade::kInWindow:
        result = TheDevices().display.FadeInWindowPalette(palette_, c.step);
        break;
      case Fade::kOutFull:
        result = TheDevices().display.FadeOutPalette(display, palette_, c.step);
        break;
      case Fade::kInFull:
        result = TheDevices().display.FadeInPalette(display, palette_, c.step);
        break;
    }
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(TheDevices().display.fadeBusy, 0u);
    // This has to be an ASSERT: the loop below indexes shots_ by level and would read past its end
    // if the fade showed too few palettes.
    ASSERT_EQ(shots_.size(), c.levels.size() + 1);
    for (size_t i = 0; i < c.levels.size(); ++i) {
      const int32_t level = c.levels[i];
      // At level 8, entry 100 is expected as 255 * 8 / 256 = 7, 100 * 8 / 256 = 3 and 128 * 8 /
      // 256 = 4.
      ASSERT_EQ(shots_[i].entries[100].red, 255 * level / 256) << "change " << i;
      ASSERT_EQ(shots_[i].entries[100].green, 100 * level / 256) << "change " << i;
      ASSERT_EQ(shots_[i].entries[100].blue, 128 * level / 256) << "change " << i;
    }
    const PaletteEntry& last = shots_.back().entries[100];
    if (c.lastIsPalette) {
      EXPECT_EQ(last.red, 255);
      EXPECT_EQ(last.green, 100);
      EXPECT_EQ(last.blue, 128);
    } else {
      EXPECT_EQ(last.red + last.green + last.blue, 0);
    }
    // Pacing: in the software display there is no vertical blank, so every mode waits 16 ms.
    uint32_t previous = start;
    for (const Shot& shot : shots_) {
      // The first shot is measured from the start of the fade, so even the first change has to
      // come after a wait.
      ASSERT_GE(shot.time - previous, 16u);
      previous = shot.time;
    }
    // What the fade showed last is what the screen (or the display palette) holds now.
    const bool window = c.fade == Fade::kOutWindow || c.fade == Fade::kInWindow;
    const PaletteEntry& held = window ? TheDesktop().palette().entries()[100] : display->entries()[100];
    EXPECT_EQ(held.red, last.red);
    EXPECT_EQ(held.blue, last.blue);
    TheDevices().display.ReleaseWindowPalette();
    TheDevices().display.DirectDrawObject->Release();
    // Cleared because TearDown releases any object still stored here, which would be a second
    // release.
    TheDevices().display.DirectDrawObject = nullptr;
  }
}

TEST_F(FadeTest, ScalingTakesTheIntegerPartOfValueTimesLevelOverTwoFiftySix) {
  const struct {
    uint8_t value;
    int32_t level;
    uint8_t scaled;
  } cases[] = {{255, 128, 127}, {255, 8, 7}, {255, 256, 255}, {1, 255, 0}, {200, 0, 0}};
  // For example 255 * 8 = 2040, and 2040 / 256 gives 7; 1 * 255 / 256 gives 0, while level 256
  // returns the value unchanged. The flags are carried over unscaled.
  for (const auto& c : cases) {
    PaletteEntry in[256] = {};
    PaletteEntry out[256];
    in[42] = PaletteEntry{c.value, c.value, c.value, PC_RESERVED};
    ScalePalette(in, c.level, out);
    EXPECT_EQ(out[42].red, c.scaled) << int(c.value) << " at " << c.level;
    EXPECT_EQ(out[42].flags, PC_RESERVED);
  }
}

TEST_F(FadeTest, WindowFadesLeaveTheStaticColoursAlone) {
  ASSERT_EQ(TheDevices().display.CreateWindowPalette(palette_), 1u);
  // Step 64 shows levels 256, 192, 128 and 64, then black. Entry 255 lies outside the animated
  // range 10 to 245, so it keeps its colour.
  TheDevices().display.FadeOutWindowPalette(palette_, 64);
  EXPECT_EQ(TheDesktop().palette().entries()[255].red, 255) << "white stays white";
  EXPECT_EQ(TheDesktop().palette().entries()[100].red, 0);
  TheDevices().display.FadeInWindowPalette(palette_, 64);
  EXPECT_EQ(TheDesktop().palette().entries()[100].red, 255);
}

TEST_F(FadeTest, AFullScreenFadeDoesNotStartWhileAnotherRunsAndStopsWhenThePaletteFails) {
  Palette* display = MakeDisplayPalette();
  // Raising the flag by hand plays the part of a fade in progress. A refused fade must return 0
  // without showing anything and without lowering a flag it did not raise.
  TheDevices().display.fadeBusy = 1;
  EXPECT_EQ(TheDevices().display.FadeOutPalette(display, palette_, 8), 0u);
  EXPECT_EQ(TheDevices().display.FadeInPalette(display, palette_, 8), 0u);
  EXPECT_TRUE(shots_.empty());
  EXPECT_EQ(display->entries()[100].red, 255) << "nothing changed";
  EXPECT_EQ(TheDevices().display.fadeBusy, 1u) << "the running fade keeps its flag";
  // Lowered so that the next call gets past the busy check and fails on the null palette instead.
  TheDevices().display.fadeBusy = 0;
  EXPECT_EQ(TheDevices().display.FadeOutPalette(nullptr, palette_, 8), 0u);
  EXPECT_EQ(TheDevices().display.fadeBusy, 0u)
      << "a fade that cannot set the palette clears the flag";
}

class WindowPaletteTest : public FadeTest {};

TEST_F(WindowPaletteTest, ResetBlackensTheFreeEntriesAndKeepsTheStaticOnes) {
  ASSERT_EQ(TheDevices().display.CreateWindowPalette(palette_), 1u);
  ASSERT_EQ(TheDesktop().palette().entries()[100].red, 255);
  EXPECT_EQ(ResetSystemPalette(), 1u);
  for (int i = 10; i < 246; ++i) ASSERT_EQ(TheDesktop().palette().entries()[i].red, 0) << i;
  EXPECT_EQ(TheDesktop().palette().entries()[255].green, 255);
  EXPECT_EQ(LivePaletteCount(), 1) << "the temporary palette is gone";
  // ResetSystemPalette works through a temporary palette, so a failed creation makes it return 0.
  FailNextPaletteCreation();
  EXPECT_EQ(ResetSystemPalette(), 0u);
}

TEST_F(WindowPaletteTest, TheWindowPaletteTakesStaticColoursFromTheScreenAndIsReplacedWhole) {
  ASSERT_EQ(TheDevices().display.CreateWindowPalette(palette_), 1u);
  // This handle and the entries read from it are good only until the next successful
  // CreateWindowPalette, which frees the palette it replaces.
  PaletteHandle first = TheDevices().display.WindowPalette;
  const PaletteEntry* entries = PaletteEntries(first);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(std::memcmp(&entries[i], &TheDesktop().palette().entries()[i], 4), 0);
  EXPECT_EQ(entries[255].red, 255);
  EXPECT_EQ(entries[255].flags, 0);
  EXPECT_EQ(entries[10].flags, PC_RESERVED);
  EXPECT_EQ(entries[245].green, 245);
  EXPECT_EQ(RealizedPalette(), first) << "the only window on the screen shows it at once";

  // Red goes from 255 to 9, so the screen shows which of the two palettes is in force.
  palette_[100].red = 9;
  ASSERT_EQ(TheDevices().display.CreateWindowPalette(palette_), 1u);
  EXPECT_NE(TheDevices().display.WindowPalette, nullptr);
  EXPECT_EQ(LivePaletteCount(), 1) << "the replaced palette is freed";
  EXPECT_EQ(TheDesktop().palette().entries()[100].red, 9);

  FailNextPaletteCreation();
  PaletteHandle kept = TheDevices().display.WindowPalette;
  EXPECT_EQ(TheDevices().display.CreateWindowPalette(palette_), 0u);
  EXPECT_EQ(TheDevices().display.WindowPalette, kept)
      << "a palette that cannot be made keeps the old one";
  EXPECT_EQ(TheDevices().display.CreateWindowPalette(nullptr), 0u);
}

TEST_F(WindowPaletteTest, RealiseAndReleaseDoNothingWithoutAPaletteAndReleaseTwiceIsHarmless) {
  EXPECT_EQ(TheDevices().display.RealizeWindowPalette(nullptr), 1u);
  EXPECT_EQ(TheDevices().display.ReleaseWindowPalette(), 1u);
  ASSERT_EQ(TheDevices().display.CreateWindowPalette(palette_), 1u);
  // Blackens the screen while the window palette stays alive, so the red seen after the next call
  // can only come from realising it again.
  ResetSystemPalette();
  EXPECT_EQ(TheDesktop().palette().entries()[100].red, 0);
  EXPECT_EQ(TheDevices().display.RealizeWindowPalette(nullptr), 1u);
  EXPECT_EQ(TheDesktop().palette().entries()[100].red, 255) << "realising puts the game's colours back";
  EXPECT_EQ(TheDevices().display.ReleaseWindowPalette(), 1u);
  EXPECT_EQ(TheDevices().display.WindowPalette, nullptr);
  EXPECT_EQ(LivePaletteCount(), 0);
  EXPECT_EQ(TheDevices().display.ReleaseWindowPalette(), 1u);
  EXPECT_EQ(LivePaletteCount(), 0);
}

}  // namespace
}  // namespace sorumedo
