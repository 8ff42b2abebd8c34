// Surfaces lost in the middle of a battle picture: the piece that meets the loss is missing, the
// sheets come back with their pictures at once, and the rest of the picture is drawn from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "assets/resources.h"
#include "dxctrl/devices.h"
#include "dxctrl/sprite_sheets.h"
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/sprite_renderer.h"
#include "render_fixture.h"

namespace sorumedo {
namespace {

using testing::RenderTest;

class LostSurfaceTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    ResourceView art{};
    if (!FindResource(ResourceType::kDdf, kPictureCharacter, &art)) {
      GTEST_SKIP() << "the embedded pictures are missing from this build";
    }
    ASSERT_EQ(TheDevices().display.LoadSpriteSheets(&AppSettings), 1u);
    for (int i = 0; i < kMapCells; ++i) grid_[i] = static_cast<uint32_t>(i % 20);
    std::memset(GameLock()->PlayerTable, 0, sizeof(GameLock()->PlayerTable));
    std::memset(GameLock()->BombTable, 0, sizeof(GameLock()->BombTable));
    GameLock()->PlayerTable[7] = PlayerRecord{10, 7, 0, 0, 100, 100, 100, 100, 2, 0, 0};
    GameLock()->PlayerTable[4] = PlayerRecord{10, 4, 0, 0, 300, 100, 100, 100, 1, 0, 0};
    GameLock()->PlayerTable[0] = PlayerRecord{10, 0, 0, 0, 500, 300, 100, 60, 3, 0, 0};
  }
  void TearDown() override {
    std::memset(GameLock()->PlayerTable, 0, sizeof(GameLock()->PlayerTable));
    RenderTest::TearDown();
  }

  void DrawPicture(bool loseBeforeCharacters) {
    DrawMap(TheDevices().display, grid_, 13, 7);
    DrawShots(TheDevices().display, *GameLock());
    if (loseBeforeCharacters) TheDevices().display.DirectDrawObject->LoseAllSurfaces();
    DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
    DrawLifeGage(TheDevices().display, *GameLock());
  }

  // Share of the character cell's visible pixels at (x, y) that match the reference picture.
  double MatchingShare(const std::vector<uint8_t>& reference, const PlayerRecord& p) const {
    int visible = 0, same = 0;
    for (int32_t j = 0; j < 32; ++j) {
      for (int32_t i = 0; i < 32; ++i) {
        if (TheDevices().display.CharacterSurface->GetPixel(32 * p.facing + i,
                                                            32 * p.character + j) == 0)
          continue;
        ++visible;
        const int32_t x = p.screenX + i, y = p.screenY + j;
        same += TheDevices().display.BackSurface->GetPixel(x, y) == reference[y * 640 + x];
      }
    }
    return visible == 0 ? 0.0 : static_cast<double>(same) / visible;
  }

  uint32_t grid_[kMapCells] = {};
};

TEST_F(LostSurfaceTest, LaterCharactersComeFromTheReloadedSheets) {
  DrawPicture(false);
  const std::vector<uint8_t> reference = Back();
  ASSERT_TRUE(reports_.empty());

  FillBack(testing::kUnderneath);
  std::vector<SurfaceCall>& calls = LogBackCalls();
  DrawPicture(true);
  EXPECT_TRUE(reports_.empty()) << reports_.front().message;

  // Slot 7 met the loss: its copy was not tried again.
  size_t slot7Copies = 0;
  for (const SurfaceCall& call : calls) {
    slot7Copies += call.op == SurfaceCall::Op::kBltFast && call.x == 100 && call.y == 100;
  }
  EXPECT_EQ(slot7Copies, 1u);
  EXPECT_LT(MatchingShare(reference, GameLock()->PlayerTable[7]), 0.5);
  // Slots 4 and 0 are drawn whole from restored and reloaded sheets.
  EXPECT_EQ(MatchingShare(reference, GameLock()->PlayerTable[4]), 1.0);
  EXPECT_EQ(MatchingShare(reference, GameLock()->PlayerTable[0]), 1.0);
  // So is the gauge bar, which follows.
  for (int32_t x = 18; x < 19 + 2 * 60; ++x) {
    ASSERT_EQ(TheDevices().display.BackSurface->GetPixel(x, 40), reference[40 * 640 + x]) << x;
  }
  EXPECT_EQ(TheDevices().display.BackSurface->IsLost(), DD_OK);
  EXPECT_EQ(TheDevices().display.CharacterSurface->IsLost(), DD_OK);
}

TEST_F(LostSurfaceTest, FullScreenInTheBackgroundWaitsForTheFirstCopyAfterActivation) {
  AppSettings.ScreenMode = kScreenModeFull;
  AppSettings.inactive = 1;
  TheDevices().display.DirectDrawObject->LoseAllSurfaces();
  std::vector<SurfaceCall>& calls = LogBackCalls();
  DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
  // Every copy met the loss and nothing was restored.
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(TheDevices().display.BackSurface->IsLost(), DDERR_SURFACELOST);
  EXPECT_TRUE(reports_.empty());

  AppSettings.inactive = 0;
  calls.clear();
  DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
  // The first copy restores; the two after it are drawn.
  EXPECT_EQ(TheDevices().display.BackSurface->IsLost(), DD_OK);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].result, DDERR_SURFACELOST);
  EXPECT_EQ(calls[1].result, DD_OK);
  EXPECT_EQ(calls[2].result, DD_OK);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(LostSurfaceTest, FailedReloadIsReported) {
  TheDevices().display.DirectDrawObject->LoseAllSurfaces();
  // Without a character sheet the reload cannot load picture 110.
  Surface* sheet = TheDevices().display.CharacterSurface;
  TheDevices().display.CharacterSurface = nullptr;
  EXPECT_EQ(RestoreGraphics(TheDevices().display), 0u);
  TheDevices().display.CharacterSurface = sheet;
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back().message, "Failed Reload Graphics");
}

}  // namespace
}  // namespace sorumedo
