// The waiting-room picture: background, session name, one row per occupied slot, the phase
// banner, the instruction banner for what comes next and the host's start hint.
#include "match/waiting_room.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/maps.h"
#include "dxctrl/devices.h"
#include "render/map_renderer.h"
#include "render/text_renderer.h"
#include "scene_fixture.h"

namespace sorumedo {
namespace {

using testing::kAlice;
using testing::kBob;
using testing::PresentedPictures;
using testing::SameRect;
using testing::SceneTest;

constexpr Rect kChoose{0, 0, 360, 32};
constexpr Rect kReady{192, 64, 384, 96};
constexpr Rect kWait{0, 32, 384, 64};
constexpr Rect kNoBanner{-1, -1, -1, -1};
constexpr char kHint[] = "It starts when a space key is pushed.";

class WaitingRoomTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    TheDevices().display.BackSurface->SetCallLog(&calls_);
  }
  void TearDown() override {
    if (TheDevices().display.BackSurface != nullptr)
      TheDevices().display.BackSurface->SetCallLog(nullptr);
    SceneTest::TearDown();
  }

  std::vector<SurfaceCall> CopiesFrom(const Surface* sheet) const {
    std::vector<SurfaceCall> out;
    for (const SurfaceCall& call : calls_) {
      if (call.op == SurfaceCall::Op::kBltFast && call.source == sheet) out.push_back(call);
    }
    return out;
  }
  // The instruction banner copied to (4, 400), or kNoBanner.
  Rect InstructionBanner() const {
    Rect found = kNoBanner;
    int count = 0;
    for (const SurfaceCall& call : CopiesFrom(TheDevices().display.LetterSurface)) {
      if (call.x == 4 && call.y == 400) {
        found = call.sourceRect;
        ++count;
      }
    }
    return count == 1 ? found : kNoBanner;
  }
  int HintGlyphs() const {
    int count = 0;
    for (const SurfaceCall& call : CopiesFrom(TheDevices().display.FontAsciiSurface))
      count += call.y == 432;
    return count;
  }
  // What the background with one shadowed text on it looks like.
  static std::vector<uint8_t> Reference(int32_t x, int32_t y, const char* text) {
    DrawMapPreview(TheDevices().display, MapTilesOf(GameLock()->mapNo).data(), 192, 160);
    DrawShadowText(TheDevices().display, x, y, text, TheDevices().display.GameFont());
    return Back();
  }

  std::vector<SurfaceCall> calls_;
};

TEST_F(WaitingRoomTest, InstructionBannerAndStartHint) {
  const struct {
    const char* what;
    uint32_t isHost;
    uint32_t localEntered;
    int otherSlot;  // -1: alone
    uint32_t otherEntered;
    Rect banner;
    bool hint;
  } cases[] = {
      {"alone, not entered", 1, 0, -1, 0, kChoose, false},
      {"alone and entered, host", 1, 1, -1, 0, kReady, true},
      {"alone and entered, not host", 0, 1, -1, 0, kReady, false},
      {"both entered, not host", 0, 1, 3, 1, kReady, false},
      {"both entered, host", 1, 1, 3, 1, kReady, true},
      {"the other has not entered", 1, 1, 2, 0, kWait, false},
      {"only the other has entered", 1, 0, 2, 1, kChoose, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int slot = 1; slot < kSlotCount; ++slot) {
      GameLock()->NetPlayerTable[slot].playerId = 0;
      FreeText(GameLock()->NetPlayerTable[slot].name);
    }
    testing::GameSession().sessionContext.isHost = c.isHost;
    GameLock()->NetPlayerTable[0].entered = c.localEntered;
    if (c.otherSlot > 0)
      Seat(c.otherSlot, kAlice, "alice", 5, static_cast<uint8_t>(c.otherEntered));
    calls_.clear();
    DrawWaitingRoom(TheDevices().display, *GameLock(),
                    testing::GameSession().sessionContext.isHost == 1);
    const Rect banner = InstructionBanner();
    EXPECT_TRUE(SameRect(banner, c.banner))
        << banner.left << "," << banner.top << "," << banner.right << "," << banner.bottom;
    int glyphs = 0;
    for (const char* p = kHint; *p != 0; ++p) glyphs += *p != ' ';
    EXPECT_EQ(HintGlyphs(), c.hint ? glyphs : 0);
  }
}

TEST_F(WaitingRoomTest, AnEmptySlotNeverKeepsTheOthersFromCountingAsEntered) {
  GameLock()->NetPlayerTable[0].entered = 1;
  Seat(2, kAlice, "alice", 5, 1);
  GameLock()->NetPlayerTable[1].entered = 0;  // left over in an empty slot
  DrawWaitingRoom(TheDevices().display, *GameLock(),
                  testing::GameSession().sessionContext.isHost == 1);
  EXPECT_TRUE(SameRect(InstructionBanner(), kReady));
}

TEST_F(WaitingRoomTest, RowsAreFixedBySlotNumber) {
  // Slots 0 and 3 occupied: icons at y = 48 and y = 144, the rows between stay empty.
  GameLock()->NetPlayerTable[0].character = 2;
  Seat(3, kAlice, "alice", 14, 1);
  DrawWaitingRoom(TheDevices().display, *GameLock(),
                  testing::GameSession().sessionContext.isHost == 1);
  const auto icons = CopiesFrom(TheDevices().display.CharacterSurface);
  ASSERT_EQ(icons.size(), 2u);
  const struct {
    int32_t y;
    int32_t character;
  } want[] = {{48, 2}, {144, 14}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(icons[i].x, 16);
    EXPECT_EQ(icons[i].y, want[i].y);
    EXPECT_TRUE(SameRect(icons[i].sourceRect,
                         Rect{64, 32 * want[i].character, 96, 32 * want[i].character + 32}));
    EXPECT_EQ(icons[i].flags & DDBLTFAST_SRCCOLORKEY, DDBLTFAST_SRCCOLORKEY);
  }
}

TEST_F(WaitingRoomTest, RowTextsShowWhoHasEntered) {
  if (font_ == nullptr) GTEST_SKIP() << "no Mincho font on this machine";
  Seat(1, kAlice, "alice", 5, 1);
  Seat(4, kBob, "bob", 6, 0);
  DrawWaitingRoom(TheDevices().display, *GameLock(),
                  testing::GameSession().sessionContext.isHost == 1);
  const std::vector<uint8_t> room = Back();
  const struct {
    int32_t y;
    const char* shown;
    const char* notShown;
  } rows[] = {{48, "   me", "OK:me"}, {80, "OK:alice", "   alice"}, {176, "   bob", "OK:bob"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    const Rect area{64, row.y, 640, row.y + 30};
    EXPECT_TRUE(SameIn(room, Reference(64, row.y, row.shown), area));
    EXPECT_FALSE(SameIn(room, Reference(64, row.y, row.notShown), area));
  }
  // The session name at the top.
  EXPECT_TRUE(SameIn(room, Reference(16, 16, "room"), Rect{16, 16, 640, 40}));
  EXPECT_FALSE(SameIn(room, Reference(16, 16, "other"), Rect{16, 16, 640, 40}));
}

TEST_F(WaitingRoomTest, BackgroundIsTheChosenMap) {
  const Rect clear{0, 320, 400, 398};  // below the rows, above the banners
  for (int32_t map : {0, 7, 14}) {
    SCOPED_TRACE(map);
    GameLock()->mapNo = map;
    DrawWaitingRoom(TheDevices().display, *GameLock(),
                    testing::GameSession().sessionContext.isHost == 1);
    const std::vector<uint8_t> room = Back();
    DrawMapPreview(TheDevices().display, MapTilesOf(map).data(), 192, 160);
    EXPECT_TRUE(SameIn(room, Back(), clear));
    DrawMapPreview(TheDevices().display, MapTilesOf(map == 0 ? 1 : 0).data(), 192, 160);
    EXPECT_FALSE(SameIn(room, Back(), clear));
  }
}

TEST_F(WaitingRoomTest, PhaseBannerAndOnePicture) {
  const struct {
    uint8_t phase;
    int32_t x;
    Rect source;
  } cases[] = {{kPhaseNoBattle, 416, Rect{0, 136, 224, 176}},
               {kPhaseBattle, 436, Rect{0, 96, 184, 136}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    GameLock()->GroupData.phase = c.phase;
    calls_.clear();
    PresentedPictures() = 0;
    DrawWaitingRoom(TheDevices().display, *GameLock(),
                    testing::GameSession().sessionContext.isHost == 1);
    int banners = 0;
    for (const SurfaceCall& call : CopiesFrom(TheDevices().display.LetterSurface)) {
      banners += call.x == c.x && call.y == 432 && SameRect(call.sourceRect, c.source);
    }
    EXPECT_EQ(banners, 1);
    EXPECT_EQ(PresentedPictures(), 1);
  }
}

TEST_F(WaitingRoomTest, SessionNameIsCutToItsBuffer) {
  const std::string longName(300, 'a');
  SetWaitingRoomSessionName(*GameLock(), longName.c_str());
  EXPECT_EQ(std::strlen(WaitingRoomSessionName(*GameLock())), kSessionNameBytes);
  // Not in the middle of a character: "あ" takes three bytes.
  std::string japanese;
  for (int i = 0; i < 70; ++i) japanese += "あ";
  SetWaitingRoomSessionName(*GameLock(), japanese.c_str());
  EXPECT_EQ(std::strlen(WaitingRoomSessionName(*GameLock())), 192u);
  japanese = "a" + japanese;
  SetWaitingRoomSessionName(*GameLock(), japanese.c_str());
  EXPECT_EQ(std::strlen(WaitingRoomSessionName(*GameLock())), 190u);
  SetWaitingRoomSessionName(*GameLock(), nullptr);
  EXPECT_STREQ(WaitingRoomSessionName(*GameLock()), "");
}

TEST_F(WaitingRoomTest, ACharacterNoSheetRowHoldsGetsNoIconAndNoReport) {
  Seat(1, kAlice, "alice", 0, 0);
  GameLock()->NetPlayerTable[1].character = 40;  // as another program's data said
  DrawWaitingRoom(TheDevices().display, *GameLock(),
                  testing::GameSession().sessionContext.isHost == 1);
  EXPECT_EQ(CopiesFrom(TheDevices().display.CharacterSurface).size(),
            1u);  // the local player's only
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace sorumedo
