// A match between battles for the scene tests: a software display in window mode with the
// game's real pictures and font, a recording session, a clock the test moves, and recorders
// for reports, sounds and presented pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "dxctrl/sound.h"
#include "dxctrl/sprite_sheets.h"
#include "dxctrl/surfaces.h"
#include "match/entry_scene.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "match/waiting_room.h"
#include "net/session_context.h"
#include "platform/display/desktop.h"
#include "platform/display/gdi.h"
#include "platform/display/surface.h"
#include "platform/system/clock.h"
#include "support/fake_directplay.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo::testing {

// Player ids as the session knows them. They differ from the slot numbers, so a slot passed where
// an id belongs matches nobody.
constexpr DPID kLocal = 301;
constexpr DPID kAlice = 302;
constexpr DPID kBob = 303;
constexpr DPID kCarol = 304;
constexpr DPID kGroup = 900;

using Bytes = std::vector<uint8_t>;

// Every picture put on the screen, counted by the test's presentation (PictureCounter).
inline int& PresentedPictures() {
  // A static inside an inline function is one object for the whole program, so the count outlives
  // a test and SetUp has to reset it.
  static int count = 0;
  return count;
}
inline std::function<void()>& PresentListener() {
  // Empty unless a test installs one. TearDown clears it, since it may capture variables of the
  // finished test.
  static std::function<void()> listener;
  return listener;
}
// The desktop's presentation while a scene test runs.
class PictureCounter final : public Presentation {
 public:
  void Present(const Surface*, const Surface*) override {
    // Counted before the listener runs, so a listener that reads the count finds this picture
    // included.
    ++PresentedPictures();
    // Calling an empty std::function throws, hence the check.
    if (PresentListener()) PresentListener()();
  }
};

inline bool SameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// SetUp builds the state, then the display, the session and the hooks; TearDown takes the hooks
// off first because they point into this object. A derived fixture calls the base SetUp before
// making its own changes and the base TearDown after undoing them.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared state is global, so whatever an earlier test left there goes first.
    ResetSharedState();
    ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
    ASSERT_TRUE(GameLock()->AllocateChatLine());
    // Display faults set by a test would otherwise reach the next one; TearDown clears them again
    // for the same reason.
    ClearDisplayFaults();
    AppSettings.ScreenMode = kScreenModeWindow;
    AppSettings.inactive = 0;
    AppSettings.UseJoyStick = 1;
    AppSettings.clientOrigin = {0, 0};

    OpenDisplay();

    fake_ = std::make_unique<FakeDirectPlay>();
    // The session only borrows this pointer; fake_ keeps the ownership.
    testing::GameSession().directPlay = fake_.get();
    testing::GameSession().sessionContext.localPlayerId = kLocal;
    testing::GameSession().sessionContext.isHost = 1;
    GameLock()->groupId = kGroup;
    GameLock()->hostId = kLocal;
    // The group data exists twice, in the session and in the game state. Both start out equal, and
    // their first byte matches the map number set below.
    fake_->groupData[kGroup] = {3, kPhaseNoBattle};
    GameLock()->GroupData = {3, kPhaseNoBattle};
    GameLock()->mapNo = 3;
    // Has to follow the creation of fake_, because Seat also writes into the fake session.
    Seat(0, kLocal, "me", 0);
    GameLock()->SceneCode = kSceneEntry;
    GameLock()->entryPhase = kEntryStarting;
    GameLock()->receivedStartMark = kStartMarkWaiting;
    SetWaitingRoomSessionName(*GameLock(), "room");

    now_ = 50000;
    // The clock reads now_ through this object, so a test moves time by changing the member;
    // TearDown must detach it before the fixture is gone.
    SetClockSource([this] { return now_; });
    // Clock and step clock start level, so no step is owed until a test moves the time.
    AppSettings.stepClock = now_;
    PresentedPictures() = 0;
    TheDesktop().SetPresentation(&pictureCounter_);
    errorWatch.Start([this](const char* message, uint32_t) { reports_.push_back(message); });
    TheDevices().sound.SetSoundPlayObserver([this](uint32_t id) { sounds_.push_back(id); });
  }

  void TearDown() override {
    TheDesktop().SetPresentation(nullptr);
    PresentListener() = nullptr;
    SetClockSource({});
    errorWatch.Stop();
    TheDevices().sound.SetSoundPlayObserver({});
    // SetUp installs no such observer; this removes one that a test has set.
    TheDevices().display.SetFadeObserver({});
    CloseDisplay();
    ClearDisplayFaults();
    SetWaitingRoomSessionName(*GameLock(), nullptr);
    ResetSharedState();
  }

  // The order matters: the cooperative level comes before the first surface, and the sheet
  // surfaces exist before the pictures are loaded into them.
  void OpenDisplay() {
    TheDevices().display.DirectDrawObject = DirectDraw::Create(TheDesktop());
    ASSERT_NE(TheDevices().display.DirectDrawObject, nullptr);
    ASSERT_EQ(TheDevices().display.DirectDrawObject->Initialize(DriverKind::kDefault, nullptr),
              DD_OK);
    ASSERT_EQ(TheDevices().display.DirectDrawObject->SetCooperativeLevel(nullptr, DDSCL_NORMAL),
              DD_OK);
    // A primary surface is described by its caps alone, as its size follows from the display.
    SurfaceDesc primary{DDSD_CAPS, 0, 0, 0, DDSCAPS_PRIMARYSURFACE, {}};
    ASSERT_EQ(TheDevices().display.DirectDrawObject->CreateSurface(
                  primary, &TheDevices().display.PrimarySurface),
              DD_OK);
    ASSERT_EQ(TheDevices().display.DirectDrawObject->CreateClipper(
                  0, &TheDevices().display.WindowClipper),
              DD_OK);
    ASSERT_EQ(TheDevices().display.PrimarySurface->SetClipper(TheDevices().display.WindowClipper),
              DD_OK);
    // Without a colour key, unlike the sheets below, since it is the target of the drawing.
    TheDevices().display.BackSurface = MakeSurface(640, 480, false);
    TheDevices().display.CharacterSurface = MakeSurface(256, 480, true);
    TheDevices().display.MapChipSurface = MakeSurface(640, 32, true);
    TheDevices().display.EffectSurface = MakeSurface(288, 48, true);
    TheDevices().display.FontAsciiSurface = MakeSurface(256, 96, true);
    TheDevices().display.LetterSurface = MakeSurface(384, 176, true);
    ASSERT_EQ(TheDevices().display.LoadSpriteSheets(&AppSettings), 1u);
    // GDI text finds its black and white in the game palette.
    ASSERT_EQ(TheDevices().display.DirectDrawObject->CreatePalette(
                  DDPCAPS_8BIT, TheDevices().display.GamePalette,
                  &TheDevices().display.DirectDrawPalette),
              DD_OK);
    TheDevices().display.BackSurface->SetPalette(TheDevices().display.DirectDrawPalette);
    // Font creation may fail on a machine without this typeface; font_ is then null and tests that
    // depend on text skip themselves.
    LogFont logFont{18, 0, 0, 900,       FW_NORMAL,  0, 0, 0, DEFAULT_CHARSET,
                    0,  0, 0, FF_SCRIPT, "ＭＳ 明朝"};
    font_ = CreateFontIndirectA(&logFont);
    AppSettings.gameFont = font_;
  }

  // Also copes with a display that was opened only in part, as the font and the DirectDraw object
  // are checked for null. The remaining pointers are just cleared, so nothing can reach the old
  // objects through them.
  void CloseDisplay() {
    if (font_ != nullptr) DeleteObject(font_);
    font_ = nullptr;
    AppSettings.gameFont = nullptr;
    // Done while the DirectDraw object still exists.
    TheDevices().display.ReleaseWindowPalette();
    if (TheDevices().display.DirectDrawObject != nullptr)
      TheDevices().display.DirectDrawObject->Release();
    TheDevices().display.DirectDrawObject = nullptr;
    TheDevices().display.PrimarySurface = TheDevices().display.BackSurface = nullptr;
    TheDevices().display.WindowClipper = nullptr;
    TheDevices().display.DirectDrawPalette = nullptr;
    TheDevices().display.CharacterSurface = TheDevices().display.MapChipSurface =
        TheDevices().display.EffectSurface = TheDevices().display.FontAsciiSurface =
            TheDevices().display.LetterSurface = nullptr;
  }

  // Reports a failure without stopping the test and then returns null. The fatal ASSERT macros
  // cannot be used here because they need a function returning void.
  static Surface* MakeSurface(uint32_t width, uint32_t height, bool keyed) {
    SurfaceDesc desc{
        DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, width, height, 0, DDSCAPS_OFFSCREENPLAIN, {}};
    Surface* surface = nullptr;
    EXPECT_EQ(TheDevices().display.DirectDrawObject->CreateSurface(desc, &surface), DD_OK);
    if (surface != nullptr && keyed) {
      // Low and high bound are both 0, so just palette index 0 is transparent, and only in copies
      // that ask for the source key.
      const ColorKey key{0, 0};
      surface->SetColorKey(DDCKEY_SRCBLT, &key);
    }
    return surface;
  }

  // A participant in a slot, with the player data the session keeps for it.
  void Seat(int slot, DPID id, const char* name, uint32_t character, uint8_t entered = 0) {
    GameLock()->NetPlayerTable[slot].playerId = id;
    // Frees the former name first, so a slot can be seated again without a leak.
    FreeText(GameLock()->NetPlayerTable[slot].name);
    GameLock()->NetPlayerTable[slot].name = CopyText(name);
    GameLock()->NetPlayerTable[slot].character = character;
    GameLock()->NetPlayerTable[slot].entered = entered;
    // Seating the same id twice adds a second entry here, while its player data below is simply
    // replaced.
    fake_->entries.push_back({id, DPPLAYERTYPE_PLAYER, name});
    // Two bytes, character then entered: seating bob with character 2 stores 2, 0 under id 303.
    fake_->playerData[id] = {static_cast<uint8_t>(character), entered};
  }

  // Messages sent of one type, in order.
  std::vector<FakeDirectPlay::SentMessage> SentOfType(uint8_t type) const {
    // Holds copies, so the result stays valid after a test clears the sent list.
    std::vector<FakeDirectPlay::SentMessage> out;
    for (const auto& m : fake_->sent) {
      // The first byte of a message is its type; the check for empty data has to come before it is
      // read.
      if (!m.data.empty() && m.data[0] == type) out.push_back(m);
    }
    return out;
  }

  // Snapshot of the back surface, one byte per pixel.
  static std::vector<uint8_t> Back() {
    std::vector<uint8_t> pixels(640 * 480);
    for (int32_t y = 0; y < 480; ++y) {
      // Copied row by row, because a surface's rows need not follow each other without a gap.
      // Pixel x,y ends up at y * 640 + x.
      std::memcpy(&pixels[y * 640], TheDevices().display.BackSurface->Row(y), 640);
    }
    return pixels;
  }
  // Whether a rectangle of two snapshots holds the same pixels.
  static bool SameIn(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const Rect& r) {
    // Right and bottom are exclusive. There is no range check, so the rectangle must lie within
    // 640 by 480.
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        if (a[y * 640 + x] != b[y * 640 + x]) return false;
      }
    }
    return true;
  }

  // Compares the whole text; a part of a message does not match.
  bool Reported(const std::string& text) const {
    for (const std::string& r : reports_) {
      if (r == text) return true;
    }
    return false;
  }

  // Lets the clock owe exactly `ms` milliseconds to the step clock.
  void Owe(uint32_t ms) {
    // Setting the step clock to the present first drops any older debt. At 50000, a call with 17
    // leaves the step clock at 50000 and the time at 50017.
    AppSettings.stepClock = now_;
    now_ += ms;
  }

  // The fixture's own settings record, the one the display is loaded with and the scenes get.
  AppSettingsRecord AppSettings;
  std::unique_ptr<FakeDirectPlay> fake_;
  FontObject font_ = nullptr;
  // Milliseconds in 32 bits, so adding to it wraps past 0xFFFFFFFF to 0 as the game's clock does.
  uint32_t now_ = 0;
  // Filled by the error watch in the order of the reports; TearDown stops the watch before this
  // list is destroyed.
  std::vector<std::string> reports_;
  std::vector<uint32_t> sounds_;
  PictureCounter pictureCounter_;
  ::sorumedo::testing::ShellWatch errorWatch;
};

}  // namespace sorumedo::testing
