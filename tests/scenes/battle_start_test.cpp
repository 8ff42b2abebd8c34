// The battle start display: both fades in their mode, what happens between them and in which
// order, and what the battle finds when it begins.
#include "match/battle_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/maps.h"
#include "dxctrl/devices.h"
#include "game/battle_frame.h"
#include "scene_fixture.h"

namespace sorumedo {
namespace {

using testing::FakeDirectPlay;
using testing::kGroup;
using testing::PresentedPictures;
using testing::PresentListener;
using testing::SceneTest;

// One thing that happened during the display, with what the world looked like then.
struct Event {
  std::string what;  // "fade", "group", "present"
  int brightness;    // fades: red + green + blue of every entry shown
  bool mapLoaded;    // MapGrid holds the chosen map
  bool viewSet;      // slot 0's screen position has been worked out
  bool keyHeld;      // the key pressed before the display is still in the record
  uint32_t scene;
};

// A session that notes when the group data is read.
class RecordingSession : public FakeDirectPlay {
 public:
  std::function<void()> onGroupRead;
  HRESULT GetGroupData(DPID group, void* data, uint32_t* size, uint32_t flags) override {
    if (onGroupRead) onGroupRead();
    return FakeDirectPlay::GetGroupData(group, data, size, flags);
  }
};

class BattleStartTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    session_.groupData[kGroup] = {kChosenMap, kPhaseBattle};
    testing::GameSession().directPlay = &session_;
    GameLock()->SceneCode = kSceneDisplayMake;
    GameLock()->GroupData = {1, kPhaseNoBattle};
    GameLock()->mapNo = 1;
    GameLock()->battle.localSlot = 5;
    // What the last battle's shots left: a grid that is no built-in map.
    for (int i = 0; i < kMapCells; ++i) GameLock()->battle.MapGrid[i] = kTileBurntHut;
    GameLock()->PlayerTable[0] = PlayerRecord{kStateAlive, 3, 100, 900, 0, 0, 100, 100, 2, 0, 0};
    GameLock()->PlayerTable[0].screenX = GameLock()->PlayerTable[0].screenY = -1;
    TheDevices().input.keyboardState.right = 1;
    TheDevices().input.keyboardState.space = 1;
    TheDevices().input.joystickState.trigB = 1;
    // The fades pace themselves on the clock: each reading moves it on a millisecond.
    SetClockSource([this] { return ++now_; });
    TheDevices().display.SetFadeObserver(
        [this](const PaletteEntry* shown) { Note("fade", shown); });
    session_.onGroupRead = [this] { Note("group", nullptr); };
    PresentListener() = [this] { Note("present", nullptr); };
  }
  void TearDown() override {
    session_.onGroupRead = nullptr;
    SceneTest::TearDown();
  }

  void Note(const char* what, const PaletteEntry* shown) {
    int brightness = 0;
    if (shown != nullptr) {
      for (int i = 0; i < kPaletteSize; ++i) {
        brightness += shown[i].red + shown[i].green + shown[i].blue;
      }
    }
    const MapTiles& map = MapTilesOf(kChosenMap);
    bool loaded = true;
    for (int i = 0; i < kMapCells; ++i) loaded = loaded && GameLock()->battle.MapGrid[i] == map[i];
    events_.push_back({what, brightness, loaded, GameLock()->PlayerTable[0].screenX != -1,
                       TheDevices().input.keyboardState.right == 1, GameLock()->SceneCode});
  }

  // The fades: a run of "fade" events, each darker (or brighter) than the one before.
  static bool Monotonic(const std::vector<Event>& run, bool darker) {
    for (size_t i = 1; i < run.size(); ++i) {
      if (darker ? run[i].brightness > run[i - 1].brightness
                 : run[i].brightness < run[i - 1].brightness) {
        return false;
      }
    }
    return !run.empty();
  }

  static int FullBrightness() {
    int sum = 0;
    for (int i = 0; i < kPaletteSize; ++i) {
      sum += TheDevices().display.GamePalette[i].red + TheDevices().display.GamePalette[i].green +
             TheDevices().display.GamePalette[i].blue;
    }
    return sum;
  }

  static constexpr int32_t kChosenMap = 8;
  RecordingSession session_;
  std::vector<Event> events_;
};

TEST_F(BattleStartTest, StepsComeInOrderInBothScreenModes) {
  const struct {
    const char* what;
    uint32_t mode;
  } cases[] = {{"window", kScreenModeWindow}, {"full screen", kScreenModeFull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppSettings.ScreenMode = c.mode;
    GameLock()->SceneCode = kSceneDisplayMake;
    TheDevices().input.keyboardState.right = 1;
    for (int i = 0; i < kMapCells; ++i) GameLock()->battle.MapGrid[i] = kTileBurntHut;
    GameLock()->PlayerTable[0].screenX = GameLock()->PlayerTable[0].screenY = -1;
    events_.clear();
    const uint32_t paletteVersion = TheDevices().display.DirectDrawPalette->version();

    DisplayMake(TheDevices(), AppSettings, testing::GameSession());

    // fade out ... group read, present, fade in ...
    size_t i = 0;
    std::vector<Event> out, in;
    while (i < events_.size() && events_[i].what == "fade") out.push_back(events_[i++]);
    ASSERT_LT(i + 1, events_.size());
    EXPECT_EQ(events_[i].what, "group");
    EXPECT_FALSE(events_[i].mapLoaded);
    EXPECT_FALSE(events_[i].viewSet);
    ++i;
    if (c.mode == kScreenModeWindow) {
      ASSERT_LT(i, events_.size());
      EXPECT_EQ(events_[i].what, "present");  // shown while the palette is black
      EXPECT_TRUE(events_[i].mapLoaded);
      EXPECT_TRUE(events_[i].viewSet);
      ++i;
    }
    while (i < events_.size() && events_[i].what == "fade") in.push_back(events_[i++]);
    EXPECT_EQ(i, events_.size());

    EXPECT_EQ(out.size(), 33u);
    EXPECT_EQ(in.size(), 33u);
    EXPECT_TRUE(Monotonic(out, true));
    EXPECT_TRUE(Monotonic(in, false));
    ASSERT_FALSE(out.empty());
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(out.back().brightness, 0);
    EXPECT_EQ(in.back().brightness, FullBrightness());
    EXPECT_TRUE(in.back().keyHeld);  // the input is cleared only after the fade-in
    EXPECT_EQ(in.back().scene, kSceneDisplayMake);
    // Full screen fades the display palette, window mode the window's palette.
    const uint32_t changes = TheDevices().display.DirectDrawPalette->version() - paletteVersion;
    EXPECT_EQ(changes, c.mode == kScreenModeFull ? 66u : 0u);

    EXPECT_EQ(GameLock()->mapNo, kChosenMap);
    EXPECT_EQ(GameLock()->battle.localSlot, 0);
    EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
    EXPECT_EQ(TheDevices().input.keyboardState.right, 0u);
    EXPECT_EQ(TheDevices().input.keyboardState.space, 0u);
    EXPECT_EQ(TheDevices().input.joystickState.trigB, 0u);
    // The battle owes no time for the fades.
    EXPECT_EQ(AppSettings.stepClock, static_cast<double>(now_));
    EXPECT_LT(StepClockDebt(AppSettings.stepClock), stepLength);
  }
}

TEST_F(BattleStartTest, TheChosenMapReplacesWhatTheShotsBroke) {
  DisplayMake(TheDevices(), AppSettings, testing::GameSession());
  const MapTiles& map = MapTilesOf(kChosenMap);
  for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(GameLock()->battle.MapGrid[i], map[i]) << i;
  EXPECT_EQ(GameLock()->GroupData.mapNo, kChosenMap);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle);
}

TEST_F(BattleStartTest, FirstPictureIsTheClampedView) {
  // Slot 0 at (100, 900): the view stops at the map's edges.
  TheDevices().display.BackSurface->SetCallLog(nullptr);
  std::vector<SurfaceCall> calls;
  TheDevices().display.BackSurface->SetCallLog(&calls);
  DisplayMake(TheDevices(), AppSettings, testing::GameSession());
  TheDevices().display.BackSurface->SetCallLog(nullptr);
  EXPECT_EQ(GameLock()->PlayerTable[0].screenX, 100);
  EXPECT_EQ(GameLock()->PlayerTable[0].screenY, 356);
  // A black fill first, then the map, the local character where the view puts it, the gauge.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].op, SurfaceCall::Op::kBlt);
  EXPECT_EQ(calls[0].flags, DDBLT_COLORFILL | DDBLT_ASYNC);
  EXPECT_EQ(calls[0].fillColor, 0u);
  bool character = false, shots = false;
  for (const SurfaceCall& call : calls) {
    character = character || (call.source == TheDevices().display.CharacterSurface &&
                              call.x == 100 && call.y == 356);
    shots = shots || call.source == TheDevices().display.FontAsciiSurface;
  }
  EXPECT_TRUE(character);
  EXPECT_FALSE(shots);  // no texts on the first picture
  EXPECT_EQ(PresentedPictures(), 1);
}

TEST_F(BattleStartTest, FillAndGroupDataFailures) {
  const struct {
    const char* what;
    HResult fill;  // injected into the first fill
    HRESULT read;
    uint8_t groupMap;
    const char* report;
    int32_t wantMap;
    size_t fills;
  } cases[] = {
      {"a busy surface is filled with the wait flag", DDERR_WASSTILLDRAWING, DP_OK, 8, nullptr, 8,
       2},
      {"a failed fill is reported", DDERR_GENERIC, DP_OK, 8, "Failed ColorFill Display", 8, 1},
      {"a failed read keeps the last group data", DD_OK, DPERR_GENERIC, 8,
       "Failed GetGroupData DisplayMake", 1, 1},
      {"a map that does not exist keeps the last map", DD_OK, DP_OK, 15, nullptr, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports_.clear();
    GameLock()->SceneCode = kSceneDisplayMake;
    GameLock()->GroupData = {1, kPhaseNoBattle};
    GameLock()->mapNo = 1;
    session_.groupData[kGroup] = {c.groupMap, kPhaseBattle};
    session_.getGroupDataResult = c.read;
    std::vector<SurfaceCall> calls;
    session_.onGroupRead = [&] {
      TheDevices().display.BackSurface->SetCallLog(&calls);
      if (c.fill != DD_OK) TheDevices().display.BackSurface->InjectResult(c.fill, 1);
    };
    DisplayMake(TheDevices(), AppSettings, testing::GameSession());
    TheDevices().display.BackSurface->SetCallLog(nullptr);
    EXPECT_EQ(GameLock()->mapNo, c.wantMap);
    const MapTiles& map = MapTilesOf(c.wantMap);
    EXPECT_EQ(GameLock()->battle.MapGrid[33], map[33]);
    size_t fills = 0;
    for (const SurfaceCall& call : calls)
      fills += (call.flags & DDBLT_COLORFILL) != 0 && call.op == SurfaceCall::Op::kBlt &&
               call.destRect.right - call.destRect.left == 640;
    EXPECT_EQ(fills, c.fills);
    if (c.fills == 2) {
      EXPECT_EQ(calls[1].flags, DDBLT_COLORFILL | DDBLT_WAIT);
    }
    if (c.report != nullptr) {
      EXPECT_TRUE(Reported(c.report));
    } else {
      EXPECT_TRUE(reports_.empty());
    }
    EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
  }
}

TEST_F(BattleStartTest, TheEntrySceneStartsAfreshAfterwards) {
  GameLock()->entryPhase = kEntryStartGiven;
  DisplayMake(TheDevices(), AppSettings, testing::GameSession());
  EXPECT_EQ(GameLock()->entryPhase, kEntryStarting);
}

}  // namespace
}  // namespace sorumedo
