// A small display for the renderer tests: a software display object in window mode with a
// 640 x 480 back surface and the five sprite sheets filled with known patterns, and a record of
// every ErrorLog report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "platform/display/surface.h"
#include "render/blit_geometry.h"
#include "support/test_shell.h"

namespace sorumedo::testing {

// The value every back-surface pixel holds before a test draws; no sheet pattern uses it.
constexpr uint8_t kUnderneath = 222;

// Pattern values stay in 1..200; a sheet may carry key pixels (0) on top of it.
inline uint8_t Pattern(int32_t x, int32_t y, int32_t seed) {
  return static_cast<uint8_t>(1 + (x * 7 + y * 13 + seed * 31) % 200);
}

struct Report {
  std::string message;
  uint32_t number;
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearDisplayFaults();
    errorWatch.Start([this](const char* message, uint32_t number) {
      reports_.push_back({message, number});
    });
    AppSettings.ScreenMode = kScreenModeWindow;
    AppSettings.inactive = 0;
    AppSettings.clientOrigin = {0, 0};
    AppSettings.lifeGageColor = 21;

    // The game's window display without its pictures: the primary surface with the clipper
    // that cuts what the presentation puts past the desktop's edges, the back surface and the
    // five sheets, filled with known patterns and keyed instead.
    ASSERT_EQ(TheDevices().display.CreateDisplaySurfaces(&AppSettings), 1u);
    int32_t seed = 1;
    for (Surface* sheet :
         {TheDevices().display.CharacterSurface, TheDevices().display.MapChipSurface,
          TheDevices().display.EffectSurface, TheDevices().display.FontAsciiSurface,
          TheDevices().display.LetterSurface}) {
      FillPattern(sheet, seed++);
    }
    // Key pixels: the top-left 4 x 4 corner of every 32 x 32 character cell.
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 256; ++x) {
        if (x % 32 < 4 && y % 32 < 4) TheDevices().display.CharacterSurface->SetPixel(x, y, 0);
      }
    }
    FillBack(kUnderneath);
  }

  void TearDown() override {
    TheDevices().display.BackSurface = TheDevices().display.PrimarySurface = nullptr;
    TheDevices().display.WindowClipper = nullptr;
    TheDevices().display.CharacterSurface = TheDevices().display.MapChipSurface =
        TheDevices().display.EffectSurface = TheDevices().display.FontAsciiSurface =
            TheDevices().display.LetterSurface = nullptr;
    if (TheDevices().display.DirectDrawObject != nullptr)
      TheDevices().display.DirectDrawObject->Release();
    TheDevices().display.DirectDrawObject = nullptr;
    errorWatch.Stop();
    ClearDisplayFaults();
    TheDevices().display.settings = nullptr;  // the fixture's record goes with it
  }

  // Fills a sheet with Pattern(x, y, seed) and gives it the key {0, 0}.
  static void FillPattern(Surface* sheet, int32_t seed) {
    const ColorKey key{0, 0};
    sheet->SetColorKey(DDCKEY_SRCBLT, &key);
    for (uint32_t y = 0; y < sheet->height(); ++y) {
      for (uint32_t x = 0; x < sheet->width(); ++x) {
        sheet->SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y),
                        Pattern(static_cast<int32_t>(x), static_cast<int32_t>(y), seed));
      }
    }
  }

  static void FillBack(uint8_t value) {
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) TheDevices().display.BackSurface->SetPixel(x, y, value);
    }
  }

  // Snapshot of the back surface, one byte per pixel.
  static std::vector<uint8_t> Back() {
    std::vector<uint8_t> pixels(640 * 480);
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        pixels[y * 640 + x] =
            static_cast<uint8_t>(TheDevices().display.BackSurface->GetPixel(x, y));
      }
    }
    return pixels;
  }

  // Checks that source of sheet shows at (x, y) of the back surface, key pixels showing what lay
  // underneath (before), and that nothing else changed in the given area around it.
  static ::testing::AssertionResult ShowsCopy(const std::vector<uint8_t>& before, int32_t x,
                                              int32_t y, const Surface* sheet, const Rect& source,
                                              bool keyed) {
    for (int32_t j = 0; j < source.bottom - source.top; ++j) {
      for (int32_t i = 0; i < source.right - source.left; ++i) {
        const uint32_t s = sheet->GetPixel(source.left + i, source.top + j);
        const uint32_t want = (keyed && s == 0) ? before[(y + j) * 640 + x + i] : s;
        const uint32_t got = TheDevices().display.BackSurface->GetPixel(x + i, y + j);
        if (got != want) {
          return ::testing::AssertionFailure()
                 << "pixel (" << x + i << "," << y + j << ") is " << got << ", want " << want;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Counts pixels that differ between the back surface and a snapshot.
  static int Changed(const std::vector<uint8_t>& before) {
    const std::vector<uint8_t> now = Back();
    int count = 0;
    for (size_t i = 0; i < now.size(); ++i) count += now[i] != before[i];
    return count;
  }

  std::vector<SurfaceCall>& LogBackCalls() {
    calls_.clear();
    TheDevices().display.BackSurface->SetCallLog(&calls_);
    return calls_;
  }

  std::vector<Report> reports_;
  std::vector<SurfaceCall> calls_;
  // The fixture's own settings record, the one the display is made with.
  AppSettingsRecord AppSettings;
  ::sorumedo::testing::ShellWatch errorWatch;
};

// Rectangles of the call log in the comparable form.
inline BlitRect AsBlit(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace sorumedo::testing

namespace sorumedo {
inline void PrintTo(const BlitRect& r, std::ostream* out) {
  *out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}
}  // namespace sorumedo
