// Device set-up and teardown: every failure message at its step and in its order, what a failed
// set-up leaves for the teardown, the three display configurations, the driver choice, the
// font and freeing the game's memory.
#include "dxctrl/setup.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/error_log.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "dxctrl/sound.h"
#include "dxctrl/surfaces.h"
#include "platform/display/desktop.h"
#include "platform/display/gdi.h"
#include "platform/display/system_palette.h"
#include "platform/input/direct_input.h"
#include "platform/sound/direct_sound.h"
#include "platform/system/gdi_palette.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

// Only the address of this variable is used: SetUp hands it over as AppSettings.instance, so the
// set-up gets a non-null instance.
int module = 0;

// The devices, the desktop, the injected faults and the game state are shared by the whole
// process, so the fixture resets them on both sides of a test. A test picks a display mode in
// AppSettings, may arm a fault, runs SetupDirectX and then compares the return value, the device
// pointers and the texts gathered in reports_. The failure table also calls SetUp and TearDown by
// hand for each row, so both must bear being run twice in a row.
class SetupTest : public ::testing::Test {
 protected:
  // The test's own settings record, handed to the set-up.
  AppSettingsRecord AppSettings;
  void SetUp() override {
    ClearDisplayFaults();
    SetInputFaults({});
    SetSoundFaults({});
    TheDesktop().Set(640, 480, kFormat8);
    TheDesktop().palette().Reset();
    testing::ResetSharedState();
    // The teardown is expected to free the map grid and the chat line. They are made here so that
    // ExpectNothingLeft proves something: without them its two null checks would pass even if
    // nothing had been freed.
    ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
    ASSERT_TRUE(GameLock()->AllocateChatLine());
    AppSettings = AppSettingsRecord{};
    AppSettings.instance = &module;
    // Starts at 1 so that the 0 found in NoSoundDeviceStillSetsUpSilently can only come from the
    // set-up itself.
    AppSettings.UseSE = 1;
    AppSettings.UseJoyStick = 1;
    // The default is window mode at the depth of the 8-bit desktop chosen above. Tests that need
    // another mode call FullScreen() or Window() again afterwards.
    Window(8);
    // Keeps the texts in the order they are reported and drops the number that comes with them, so
    // tests compare wording and order only.
    errorWatch.Start([this](const char* text, uint32_t) { reports_.emplace_back(text); });
  }

  // The devices go down while the watch still runs, and the faults are cleared afterwards. A fault
  // whose call never came would otherwise stay armed and hit a later test.
  void TearDown() override {
    TheDevices().ShutdownDirectX();
    errorWatch.Stop();
    ClearDisplayFaults();
    SetInputFaults({});
    SetSoundFaults({});
    TheDesktop().Set(640, 480, kFormat8);
    testing::ResetSharedState();
  }

  // Changes the settings record only, not the desktop. A test for a deeper desktop must also call
  // TheDesktop().Set, as the 32-bit window test does.
  void Window(uint32_t depth) {
    AppSettings.ScreenMode = kScreenModeWindow;
    AppSettings.colorDepth = depth;
  }
  // The depth is fixed at 8 whatever the desktop has, because full screen switches to a mode of
  // its own.
  void FullScreen() {
    AppSettings.ScreenMode = kScreenModeFull;
    AppSettings.colorDepth = 8;
  }

  // Uses EXPECT throughout, so one object left behind does not hide the others. It looks at the
  // device pointers, the font in the settings record and the game memory alike, because
  // ShutdownDirectX has to clear all three.
  void ExpectNothingLeft(const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(TheDevices().display.DirectDrawObject, nullptr);
    EXPECT_EQ(TheDevices().display.PrimarySurface, nullptr);
    EXPECT_EQ(TheDevices().display.BackSurface, nullptr);
    EXPECT_EQ(TheDevices().display.WindowClipper, nullptr);
    EXPECT_EQ(TheDevices().display.DirectDrawPalette, nullptr);
    for (Surface* sheet :
         {TheDevices().display.MapChipSurface, TheDevices().display.CharacterSurface,
          TheDevices().display.EffectSurface, TheDevices().display.LetterSurface,
          TheDevices().display.FontAsciiSurface})
      EXPECT_EQ(sheet, nullptr);
    EXPECT_FALSE(TheDevices().input.HasKeyboardDevice());
    EXPECT_FALSE(TheDevices().input.HasJoystickDevice());
    EXPECT_FALSE(TheDevices().sound.HasDirectSound());
    EXPECT_EQ(TheDevices().sound.PrimaryBuffer, nullptr);
    EXPECT_EQ(TheDevices().display.WindowPalette, nullptr);
    // The null check on WindowPalette cannot notice a palette whose handle was overwritten before
    // it was deleted. The count of live palettes does.
    EXPECT_EQ(LivePaletteCount(), 0);
    EXPECT_EQ(AppSettings.gameFont, nullptr);
    EXPECT_EQ(GameLock()->battle.MapGrid, nullptr);
    EXPECT_EQ(GameLock()->chatLine, nullptr);
  }

  // Declared before errorWatch, whose callback appends here. Members are destroyed in reverse
  // order, so the vector outlives the watch.
  std::vector<std::string> reports_;
  ::sorumedo::testing::ShellWatch errorWatch;
};

// A joystick that is there but refuses its settings fails the set-up (a missing one does not).
TEST_F(SetupTest, AnAttachedJoystickThatRefusesItsSettingsFailsTheSetup) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  // A virtual SDL joystick with 2 axes, 4 buttons and no hats. It has to be attached before the
  // set-up runs, or the search for a joystick would find none and the refusal would not be
  // reached.
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  TheDevices().input.JoystickMode = kJoystickFirst;
  SetInputFaults({.joystickProperties = true});
  EXPECT_EQ(TheDevices().SetupDirectX(&AppSettings), 0u);
  EXPECT_EQ(reports_, std::vector<std::string>{"Failed Create DIJoyStickDevice"});
  EXPECT_FALSE(TheDevices().input.HasJoystickDevice());
  // Shut down here rather than in TearDown, because the joystick and its SDL subsystem go away in
  // the next lines. The later call in TearDown then has nothing left to release.
  TheDevices().ShutdownDirectX();
  SetInputFaults({});
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// One row of the failure table. A result of 1 marks a fault the set-up survives: the sound object
// fails with a report and the colour key fails without one, yet both rows expect success.
struct FailureCase {
  const char* name;
  bool fullScreen;
  // A std::function, because the rows mix plain lambdas with ones that carry an operation and a
  // skip count.
  std::function<void()> inject;
  uint32_t result;
  std::vector<std::string> reports;  // everything reported, in order
};

TEST_F(SetupTest, EveryFailureIsReportedAtItsStepAndTheTeardownReleasesWhatWasMade) {
  // Builds an injector that lets skip calls of op pass and fails the next one. In window mode the
  // surfaces are created as 0 primary, 1 back, 2 map chip, 3 character, 4 effect, 5 letter and 6
  // font. Full screen takes its back surface from the primary, so there skip 1 already hits the
  // map chip sheet. A new surface in the set-up shifts these numbers. The inner lambda copies op
  // and skip, since it runs long after this call has returned.
  auto display = [](DisplayOp op, int skip = 0) {
    return [op, skip] { FailNextDisplayCall(op, skip); };
  };
  // The rows follow the set-up from input through sound to display. The kLock rows count
  // differently from the kCreateSurface rows: lock 0 belongs to the character picture, 3 to the
  // font and 4 to the letters, so the font is filled before the letters although its surface is
  // made after theirs. Where two texts are listed, the specific one comes before the general one.
  const std::vector<FailureCase> cases = {
      {"input object",
       false,
       [] {
         // These flags go by position: the first fails the DirectInput object, the second, used in
         // the next row, the keyboard device.
         SetInputFaults({true, false, false});
       },
       0,
       {"Failed CreateInstance DirectInput", "Failed Create Direct Input"}},
      {"keyboard",
       false,
       [] {
         SetInputFaults({false, true, false});
       },
       0,
       {"Failed Create DIKeyBoardDevice"}},
      {"sound object",
       false,
       [] { SetSoundFaults({.create = true}); },
       1,
       {"Failed Create Direct Sound"}},
      {"primary sound buffer",
       false,
       [] { SetSoundFaults({.primaryBuffer = true}); },
       1,
       {"Failed Create DS Primary Buffer"}},
      {"effect buffers",
       false,
       [] { SetSoundFaults({.failBufferNumber = 1}); },
       0,
       {"Failed Create Sound Buffer Bomb", "Failed Load Wave Data"}},
      {"display object", false, display(DisplayOp::kCreate), 0, {"Failed Create Direct Draw"}},
      {"display driver", false, display(DisplayOp::kInitialize), 0, {"Failed Create Direct Draw"}},
      {"cooperative level",
       false,
       display(DisplayOp::kSetCooperativeLevel),
       0,
       {"Failed Create Primary Surface"}},
      {"display mode",
       true,
       display(DisplayOp::kSetDisplayMode),
       0,
       {"Failed Create Primary Surface"}},
      {"primary surface",
       false,
       display(DisplayOp::kCreateSurface),
       0,
       {"Failed Create Primary Surface"}},
      {"window back surface",
       false,
       display(DisplayOp::kCreateSurface, 1),
       0,
       {"Failed Create Back Surface"}},
      {"attached back surface",
       true,
       display(DisplayOp::kGetAttachedSurface),
       0,
       {"Failed Create Back Surface"}},
      {"clipper", false, display(DisplayOp::kCreateClipper), 0, {"Failed Create Clipper"}},
      {"clipper window",
       false,
       display(DisplayOp::kClipperSetHWnd),
       0,
       {"Failed Clipper Set Window Handle"}},
      {"clipper attach",
       false,
       display(DisplayOp::kSetClipper),
       0,
       {"Failed Set Clipper to Primary Surface"}},
      {"map chip sheet",
       false,
       display(DisplayOp::kCreateSurface, 2),
       0,
       {"Failed Create MapChip Sprite Surface"}},
      {"character sheet",
       false,
       display(DisplayOp::kCreateSurface, 3),
       0,
       {"Failed Create Character Sprite Surface"}},
      {"effect sheet",
       false,
       display(DisplayOp::kCreateSurface, 4),
       0,
       {"Failed Create Effect Sprite Surface"}},
      {"letter sheet",
       false,
       display(DisplayOp::kCreateSurface, 5),
       0,
       {"Failed Create Letter Sprite Surface"}},
      {"font sheet",
       false,
       display(DisplayOp::kCreateSurface, 6),
       0,
       {"Failed Create FontAscii Sprite Surface"}},
      {"map chip sheet in full screen",
       true,
       display(DisplayOp::kCreateSurface, 1),
       0,
       {"Failed Create MapChip Sprite Surface"}},
      {"character picture",
       false,
       display(DisplayOp::kLock, 0),
       0,
       {"Failed Load Character Sprite Data", "Failed Load Sprite Data to Surface"}},
      {"font picture",
       false,
       display(DisplayOp::kLock, 3),
       0,
       {"Failed Load FontAscii Data", "Failed Load Sprite Data to Surface"}},
      {"letter picture",
       false,
       display(DisplayOp::kLock, 4),
       0,
       {"Failed Load Letter Sprite Data", "Failed Load Sprite Data to Surface"}},
      {"display palette",
       false,
       display(DisplayOp::kCreatePalette),
       0,
       {"Failed Create Direct Draw Palette"}},
      {"palette attach", true, display(DisplayOp::kSetPalette), 0, {"Failed SetPalette"}},
      {"colour key (not reported)", false, display(DisplayOp::kSetColorKey), 1, {}},
      {"game font", false, display(DisplayOp::kCreateFont), 0, {"Failed Create MSMinchyo"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has to come first. It clears the faults and selects window mode, so it would undo both
    // FullScreen() and inject() if they ran before it.
    SetUp();
    if (c.fullScreen) FullScreen();
    c.inject();
    EXPECT_EQ(TheDevices().SetupDirectX(&AppSettings), c.result);
    EXPECT_EQ(reports_, c.reports);
    // Emptied so that the check after ShutdownDirectX sees only what the teardown itself reports.
    reports_.clear();
    // Called here although TearDown does it too, because the return value, the silence and the
    // released objects must be checked while the watch is running and before the shared state is
    // reset.
    EXPECT_EQ(TheDevices().ShutdownDirectX(), 1u);
    EXPECT_TRUE(reports_.empty()) << "the teardown reports nothing";
    ExpectNothingLeft(c.name);
    TearDown();
  }
}

// A set-up that fails does not roll back: input and sound were made before the display step and
// stay alive. The caller must therefore call ShutdownDirectX after a result of 0 as well.
TEST_F(SetupTest, AFailedDisplayStepLeavesInputAndSoundForTheTeardown) {
  FailNextDisplayCall(DisplayOp::kCreate);
  ASSERT_EQ(TheDevices().SetupDirectX(&AppSettings), 0u);
  EXPECT_TRUE(TheDevices().input.HasKeyboardDevice());
  EXPECT_TRUE(TheDevices().sound.HasDirectSound());
  EXPECT_EQ(TheDevices().display.DirectDrawObject, nullptr);
  TheDevices().ShutdownDirectX();
  ExpectNothingLeft("after the teardown");
  TheDevices().ShutdownDirectX();  // a second teardown finds nothing and releases nothing twice
  ExpectNothingLeft("after a second teardown");
}

// A missing sound device counts as a setting, not as a failure: UseSE is switched to 0 in the
// caller's record and the set-up goes on. Compare the effect buffers row of the failure table,
// where the device exists but a buffer fails, and the result is 0.
TEST_F(SetupTest, NoSoundDeviceStillSetsUpSilently) {
  SetSoundFaults({.create = true});
  ASSERT_EQ(TheDevices().SetupDirectX(&AppSettings), 1u);
  EXPECT_EQ(AppSettings.UseSE, 0u);
  EXPECT_EQ(TheDevices().sound.PrimaryBuffer, nullptr);
  // The display comes after sound in the set-up, so a back surface shows that the remaining steps
  // were carried out.
  EXPECT_NE(TheDevices().display.BackSurface, nullptr);
}

TEST_F(SetupTest, WindowModeOnAnEightBitDesktopMakesAndShowsTheWindowPalette) {
  ASSERT_EQ(TheDevices().SetupDirectX(&AppSettings), 1u);
  EXPECT_TRUE(reports_.empty());
  ASSERT_NE(TheDevices().display.BackSurface, nullptr);
  // In window mode the back surface is a separate 640 by 480 surface, not a part of the primary
  // one, and the clipper on the primary surface confines drawing to the window.
  EXPECT_NE(TheDevices().display.BackSurface, TheDevices().display.PrimarySurface);
  EXPECT_EQ(TheDevices().display.BackSurface->width(), 640u);
  EXPECT_EQ(TheDevices().display.BackSurface->height(), 480u);
  EXPECT_EQ(TheDevices().display.PrimarySurface->clipper(), TheDevices().display.WindowClipper);
  EXPECT_EQ(TheDevices().display.PrimarySurface->palette(), nullptr)
      << "window mode attaches no display palette";
  EXPECT_EQ(TheDevices().display.DirectDrawObject->cooperativeLevel(), DDSCL_NORMAL);
  ASSERT_NE(TheDevices().display.WindowPalette, nullptr);
  EXPECT_EQ(LivePaletteCount(), 1) << "the palette made by the sheet load was replaced, not leaked";
  // Windows keeps twenty static colours on an 8-bit desktop, in the first ten and the last ten
  // entries. Only entries 10 to 245, 236 of them, can show the game's own colours.
  for (int i = 10; i <= 245; ++i) {
    ASSERT_EQ(TheDesktop().palette().entries()[i].green, TheDevices().display.GamePalette[i].green) << i;
    // PC_RESERVED marks an entry as one the program may animate, and keeps the system from
    // matching other windows' colours to it.
    ASSERT_EQ(PaletteEntries(TheDevices().display.WindowPalette)[i].flags, PC_RESERVED) << i;
  }
  // On an 8-bit surface a pixel is a palette index, so the colour is the entry number 21 itself.
  // The 32-bit window test expects the same entry as a full colour value.
  EXPECT_EQ(AppSettings.lifeGageColor, 21u);
  EXPECT_NE(AppSettings.gameFont, nullptr);
  EXPECT_NE(TheDevices().sound.PrimaryBuffer, nullptr);
  // Starts at 1 so that the zeros found for the first sheet must have been written by GetColorKey.
  ColorKey key{1, 1};
  for (Surface* sheet : {TheDevices().display.CharacterSurface, TheDevices().display.MapChipSurface,
                         TheDevices().display.FontAsciiSurface, TheDevices().display.EffectSurface,
                         TheDevices().display.LetterSurface}) {
    ASSERT_EQ(sheet->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    EXPECT_EQ(key.low, 0u);
    EXPECT_EQ(key.high, 0u);
  }
}

TEST_F(SetupTest, FullScreenFlipsToTheAttachedBackBufferWithTheDisplayPalette) {
  // Size and depth differ from the game's mode on purpose: the width of 640 and the 8 bits checked
  // below can then only come from the mode switch.
  TheDesktop().Set(1920, 1080, kFormat32);
  FullScreen();
  ASSERT_EQ(TheDevices().SetupDirectX(&AppSettings), 1u);
  // In full screen the back surface belongs to the primary surface's flip chain. Asking the
  // primary for it again must give the very pointer the set-up stored.
  Surface* back = nullptr;
  ASSERT_EQ(TheDevices().display.PrimarySurface->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back),
            DD_OK);
  EXPECT_EQ(TheDevices().display.BackSurface, back);
  EXPECT_EQ(TheDevices().display.BackSurface->bitCount(), 8u);
  EXPECT_EQ(TheDevices().display.PrimarySurface->palette(), TheDevices().display.DirectDrawPalette);
  EXPECT_EQ(TheDevices().display.DirectDrawObject->cooperativeLevel(),
            DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE);
  EXPECT_EQ(TheDevices().display.DirectDrawObject->displayWidth(), 640u);
  EXPECT_EQ(TheDevices().display.WindowClipper, nullptr);
  EXPECT_EQ(TheDevices().display.WindowPalette, nullptr);
  EXPECT_EQ(AppSettings.lifeGageColor, 21u);
  // Compares the whole table, unlike window mode, where only entries 10 to 245 are the game's: an
  // exclusive full screen does not share its palette with the desktop.
  EXPECT_EQ(std::memcmp(TheDevices().display.DirectDrawPalette->entries(),
                        TheDevices().display.GamePalette, sizeof(TheDevices().display.GamePalette)),
            0);
}

TEST_F(SetupTest, WindowModeOnADeeperDesktopKeepsTrueColoursAndNoDisplayPalette) {
  TheDesktop().Set(1920, 1080, kFormat32);
  Window(32);
  ASSERT_EQ(TheDevices().SetupDirectX(&AppSettings), 1u);
  EXPECT_EQ(TheDevices().display.BackSurface->bitCount(), 32u);
  EXPECT_EQ(TheDevices().display.PrimarySurface->palette(), nullptr);
  EXPECT_EQ(AppSettings.lifeGageColor, 0xFFFF00u) << "entry 21, yellow, as a desktop pixel";
  EXPECT_NE(TheDevices().display.WindowPalette, nullptr)
      << "the sheet load makes one whatever the depth";
  // Torn down inside the test so that this path is checked too, including the window palette that
  // exists here although the desktop needs none.
  TheDevices().ShutdownDirectX();
  ExpectNothingLeft("deeper desktop");
}

// Calls CreateDirectDraw directly, without input or sound. The value 3 is none of the four listed
// modes and gets the default driver, the same as 2.
TEST_F(SetupTest, TheVideoDeviceModeChoosesTheDriver) {
  const struct {
    uint32_t mode;
    DriverKind driver;
  } cases[] = {{2, DriverKind::kDefault},
               {4, DriverKind::kEmulationOnly},
               {8, DriverKind::kHardwareOnly},
               {16, DriverKind::kGuid},
               {3, DriverKind::kDefault}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TheDevices().display.VideoDeviceMode = c.mode;
    TheDevices().display.VideoDeviceGuid.bytes[0] = 0x42;
    ASSERT_EQ(TheDevices().display.CreateDirectDraw(), 1u);
    EXPECT_EQ(TheDevices().display.DirectDrawObject->driver(), c.driver);
    // Releases the object on each turn, so the next mode starts without one and its driver is not
    // read from the previous object.
    TheDevices().display.ReleaseDirectDraw();
    EXPECT_EQ(TheDevices().display.DirectDrawObject, nullptr);
  }
}

// Runs the surface steps without CreateDirectDraw before them. They must answer 0 instead of
// reaching through the null display object, and leave the caller's pointer as it was.
TEST_F(SetupTest, PrimarySurfaceNeedsTheDisplayObject) {
  EXPECT_EQ(TheDevices().display.CreatePrimarySurface(nullptr, 640, 480, 8, 1, kScreenModeFull),
            0u);
  Surface* target = nullptr;
  EXPECT_EQ(TheDevices().display.GetAttachedBackSurface(&target), 0u);
  EXPECT_EQ(TheDevices().display.CreateOffscreenSurface(&target, 640, 480), 0u);
  EXPECT_EQ(target, nullptr);
}

// The answer is the reverse of the device methods in these tests: CreateGameFont gives 0 for
// success and 1 for failure. A caller that tests for 1 as success would take a missing font for a
// good one.
TEST_F(SetupTest, TheGameFontAnswersZeroWhenMadeAndOneWhenNot) {
  FontHandle font = nullptr;
  ASSERT_EQ(CreateGameFont(&font, 18, 0, 0, "ＭＳ 明朝"), 0u);
  ASSERT_NE(font, nullptr);
  // Checks the file behind the font rather than its name: the Japanese face name has to lead to a
  // Mincho font file.
  EXPECT_NE(FontFilePath(static_cast<FontObject>(font)).find("mincho"), std::string::npos)
      << FontFilePath(static_cast<FontObject>(font));
  // This font belongs to the test. It was never stored in AppSettings.gameFont, so the test has to
  // delete it itself.
  DeleteObject(static_cast<FontObject>(font));
  FailNextDisplayCall(DisplayOp::kCreateFont);
  // DeleteObject received only a converted copy, so font still holds the old address. Without this
  // reset the last check could not tell whether the failed call left the pointer null.
  font = nullptr;
  EXPECT_EQ(CreateGameFont(&font, 18, 0, 0, "ＭＳ 明朝"), 1u);
  EXPECT_EQ(font, nullptr);
}

TEST_F(SetupTest, FreeGameMemoryFreesTheNamesTheChatLineAndTheMap) {
  // Two names with unused slots between them show that the freeing does not stop at the first
  // empty slot. CopyText makes the copies that FreeGameMemory then releases.
  GameLock()->NetPlayerTable[0].name = CopyText("one");
  GameLock()->NetPlayerTable[7].name = CopyText("eight");
  EXPECT_EQ(FreeGameMemory(), 1u);
  for (const NetPlayerRecord& slot : GameLock()->NetPlayerTable) EXPECT_EQ(slot.name, nullptr);
  EXPECT_EQ(GameLock()->chatLine, nullptr);
  EXPECT_EQ(GameLock()->battle.MapGrid, nullptr);
  // A second call works because the first one set the pointers to null. TearDown relies on this,
  // since ShutdownDirectX frees the same map and chat line again.
  EXPECT_EQ(FreeGameMemory(), 1u) << "nothing left to free is no fault";
}

}  // namespace
}  // namespace sorumedo
