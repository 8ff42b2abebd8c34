// The device setup sheet driven through its page procedures on the headless dialogs: lists,
// defaults, OK and Cancel, the key lists, the joystick page, the failure entries and the two
// DXCTRL_ keys of HOLVEN.INI.
#include "dxctrl/device_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/automation.h"
#include "app/launcher.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/setup.h"
#include "dxctrl/sound.h"
#include "platform/input/direct_input.h"
#include "platform/sound/direct_sound.h"
#include "platform/system/device_library.h"
#include "platform/system/profile.h"
#include "platform/system/render_drivers.h"
#include "support/key_window.h"
#include "support/shared_state.h"
#include "support/test_env.h"

namespace sorumedo {
namespace {

// The test files written by hand below spell this section name out in their text, and Stored()
// reads it back after the launcher has run too, so a change here has to be made in those strings
// as well.
constexpr char kSection[] = "そるめーど";
// PressDialogKey takes Windows virtual-key codes, where letters and digits are their ASCII codes.
// What the sheet stores are DirectInput scan codes: F5 goes in as 0x74 and is stored as 63, Q goes
// in as 'Q' and is stored as 16.
constexpr uint32_t kVkF5 = 0x74;
constexpr uint32_t kVkDigit0 = 0x30;
constexpr uint32_t kVkQ = 'Q';

using Step = std::function<void(DialogHandle sheet)>;

// Runs steps in turn, one per automation call, against the topmost dialog.
class Steps {
 public:
  // The callback keeps `this`, so the object has to stay where it is until its destructor takes
  // the callback away; a copy or move would leave the callback on the first object.
  explicit Steps(std::vector<Step> steps) : steps_(std::move(steps)) {
    SetDialogAutomation([this](DialogHandle top) {
      if (next_ < steps_.size()) {
        // The index moves on before the step runs. If a step opens another dialog and the
        // automation is called again from inside it, that call gets the following step and not the
        // same one again.
        steps_[next_++](top);
      } else if (top != nullptr) {
        // Too few steps would leave a dialog waiting for input, so the failure is recorded and the
        // dialog cancelled to let the run come to its end. With no dialog open there is nothing to
        // do.
        ADD_FAILURE() << "the dialog is still open after the last step";
        PressDialogCancel(top);
      }
    });
  }
  ~Steps() { SetDialogAutomation(nullptr); }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
};

Step Ok() {
  return [](DialogHandle d) { EXPECT_TRUE(PressDialogOk(d)); };
}
Step Cancel() {
  return [](DialogHandle d) { EXPECT_TRUE(PressDialogCancel(d)); };
}
// Whether a page was opened matters to the result as well as to the view: OK rewrites the joystick
// flag when the JoyStick page has been shown and leaves it as loaded when it has not.
Step Page(int32_t index) {
  return [index](DialogHandle d) { EXPECT_TRUE(ShowDialogPage(d, index)); };
}

// The launcher's block: every page, A "LOCK:", B "SHOT:", C and D hidden.
DeviceSetupConfig LauncherConfig(uint32_t pages = 27) {
  // Zeroing first is what hides rows C and D (their first field stays 0) and leaves noteText null,
  // which gives the keyboard page its default note. The default mask 27 has four bits set and
  // yields the sheet's four pages.
  DeviceSetupConfig c{};
  c.pageMask = pages;
  c.triggerRows[0] = {1, "LOCK:"};
  c.triggerRows[1] = {1, "SHOT:"};
  c.iniSection = kSection;
  c.useJoyStick = 1;
  return c;
}

// The sheet's current page: reading and setting controls goes to a page's own handle.
DialogHandle Current(DialogHandle sheet) { return DialogPage(sheet, ActiveDialogPage(sheet)); }

// Returning the whole list lets a single comparison check the texts, their order and that nothing
// else is listed; an empty list gives an empty vector.
std::vector<std::string> Entries(DialogHandle page, int32_t list) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < ListItemCount(page, list); ++i)
    texts.push_back(GetListItemText(page, list, i));
  return texts;
}

// Each test starts with no profile file, fresh shared devices and no real joystick. Run() drives
// the sheet with a list of steps, Store() prepares the file before it and Stored() reads the file
// after it, so a test can compare the choices held in memory with those on disk.
class DeviceSetupTest : public ::testing::Test {
 protected:
  // The test's own settings record.
  AppSettingsRecord AppSettings;
  void SetUp() override {
    std::filesystem::remove(ProfilePath());
    testing::ResetSharedState();
    // Only the pads a test plugs in: a joystick on the machine running the tests changes nothing.
    InputFaults onlyOurs;
    onlyOurs.onlyVirtualJoysticks = true;
    SetInputFaults(onlyOurs);
  }
  // The faults and the automation callback are process-wide and would reach into the next test if
  // left set. The failure-entry test also calls this between its cases, so it has to work when
  // repeated and when followed by SetUp().
  void TearDown() override {
    SetDialogAutomation(nullptr);
    for (auto kind : {DeviceLibraryKind::kDisplay, DeviceLibraryKind::kSound,
                      DeviceLibraryKind::kInput})
      FailDeviceLibraryLoad(kind, false);
    FailDisplayDriverEnumeration(false);
    SetSoundFaults(SoundFaults{});
    SetInputFaults(InputFaults{});
    testing::ResetSharedState();
  }

  // Runs the sheet with the steps, which must end it.
  uint32_t Run(DeviceSetupConfig* config, std::vector<Step> steps) {
    // The driver has to exist before the sheet opens and outlive it, since its steps are what
    // closes the sheet. The returned value does not tell OK from Cancel: the first-run test
    // expects 1 for both, so tests look at the devices and the file instead.
    Steps driver(std::move(steps));
    return DeviceSetup(TheDevices(), nullptr, nullptr, config);
  }

  // Runs the sheet choosing entry index of list on its first page, then OK or Cancel.
  void Choose(DeviceSetupConfig* config, int32_t list, int32_t index, bool ok = true) {
    Run(config, {[list, index](DialogHandle d) { EXPECT_TRUE(SelectDialogItem(d, list, index)); },
                 ok ? Ok() : Cancel()});
  }
  // Runs the sheet and reads the selected entry of list on its first page, then cancels.
  int32_t SelectionAtOpening(DeviceSetupConfig* config, int32_t list) {
    // -2 is neither an entry's position nor the -1 that an unselected list reports, so a step that
    // did not run cannot pass for a real answer.
    int32_t selected = -2;
    Run(config, {[&](DialogHandle d) { selected = GetListSelection(Current(d), list); }, Cancel()});
    return selected;
  }

  // The read's result and error are dropped on purpose of the callers: with no file or no section
  // the values stay empty, and the fallback text a test hands to ProfileString shows that the key
  // is absent.
  static ProfileValues Stored() {
    ProfileValues values;
    std::string error;
    ReadProfileSection(ProfilePath(), kSection, &values, &error);
    return values;
  }
  static void Store(const std::string& text) {
    // The settings folder may not exist yet in a fresh test root. The stream is a temporary,
    // closed at the end of its statement, so the text is on disk before the sheet reads it; binary
    // mode keeps the bytes exact for the test that compares the whole file.
    std::filesystem::create_directories(std::filesystem::path(ProfilePath()).parent_path());
    std::ofstream(ProfilePath(), std::ios::binary) << text;
  }
};

// OK creates both keys; Cancel writes nothing, so nothing a cancelled sheet showed comes back.
TEST_F(DeviceSetupTest, FirstRunOpensOnTheDefaultsOkCreatesBothKeysCancelNone) {
  // In "2 0 0 0 0" the 2 is the primary display driver's position and the last 0 is the joystick
  // flag, cleared because the JoyStick page was opened with no joystick listed. With Cancel there
  // is no file, so both reads give "missing".
  const struct {
    const char* name;
    bool ok;
    const char* device;  // the JoyStick page is opened; no joystick is listed
    const char* keys;
  } cases[] = {{"OK", true, "2 0 0 0 0", "75 77 72 80 44 45 46 47"},
               {"Cancel", false, "missing", "missing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ProfilePath());
    DeviceSetupConfig config = LauncherConfig();
    config.useJoyStick = 0;  // the stored (here: default) flag replaces it at the load
    const uint32_t result = Run(
        &config,
        {[](DialogHandle d) {
           EXPECT_EQ(DialogTitle(d), "Device Setup");
           // An ASSERT inside a step returns from that step alone. The later steps still run, so
           // the sheet is still closed by the last one.
           ASSERT_EQ(DialogPageCount(d), 4);
           const std::vector<std::string> titles = {"Video Device", "Sound Device", "KeyBoard",
                                                    "JoyStick"};
           for (int i = 0; i < 4; ++i) EXPECT_EQ(DialogTitle(DialogPage(d, i)), titles[i]);
           DialogHandle video = DialogPage(d, 0);
           const std::vector<std::string> drivers = Entries(video, kVideoDriverListId);
           ASSERT_GE(drivers.size(), 3u);
           EXPECT_EQ(drivers[0], "Emulation Only");
           EXPECT_EQ(drivers[1], "HardWare Only");
           EXPECT_EQ(drivers[2], kPrimaryDisplayDriverText);
           EXPECT_EQ(GetListSelection(video, kVideoDriverListId), 2);
           EXPECT_EQ(GetListItemData(video, kVideoDriverListId, 2), 0u) << "no GUID";
           // Entries from position 3 on are SDL's render drivers. rfind(text, 0) == 0 tests for a
           // prefix, and non-zero item data marks an entry that carries a GUID, unlike the primary
           // driver at position 2.
           for (size_t i = 3; i < drivers.size(); ++i) {
             EXPECT_EQ(drivers[i].rfind("SDL ", 0), 0u) << drivers[i];
             EXPECT_NE(GetListItemData(video, kVideoDriverListId, static_cast<int32_t>(i)), 0u);
           }
           EXPECT_FALSE(IsDialogItemShown(video, kScreenModeLabelId));
           EXPECT_FALSE(IsDialogItemShown(video, kScreenModeListId));
         },
         Page(1),
         [](DialogHandle d) {
           DialogHandle sound = DialogPage(d, 1);
           ASSERT_GE(ListItemCount(sound, kSoundDeviceListId), 1);
           EXPECT_EQ(GetListItemText(sound, kSoundDeviceListId, 0), kPrimarySoundDriverText);
           EXPECT_EQ(GetListItemData(sound, kSoundDeviceListId, 0), 0u);
           EXPECT_EQ(GetListSelection(sound, kSoundDeviceListId), 0);
         },
         Page(2),
         [](DialogHandle d) {
           DialogHandle keys = DialogPage(d, 2);
           // The page lists Up, Down, Left, Right, then the triggers, but DIKeyConfig holds Left,
           // Right, Up, Down, then the triggers. So the list kKeyUpListId belongs to index 2, the
           // next to 3, the next two to 0 and 1, and trigger row n to 4 + n: the default 72 at
           // index 2 is NUMPAD8.
           const struct {
             int32_t list;
             const char* key;
           } shown[] = {{kKeyUpListId, "NUMPAD8"},      {kKeyUpListId + 1, "NUMPAD2"},
                        {kKeyUpListId + 2, "NUMPAD4"},  {kKeyUpListId + 3, "NUMPAD6"},
                        {kKeyTrigAListId, "Z"},         {kKeyTrigAListId + 1, "X"},
                        {kKeyTrigAListId + 2, "C"},     {kKeyTrigAListId + 3, "V"}};
           for (const auto& s : shown) {
             EXPECT_EQ(Entries(keys, s.list), std::vector<std::string>{s.key}) << s.list;
           }
           EXPECT_EQ(GetDialogItemText(keys, kKeyTrigALabelId), "LOCK:");
           EXPECT_EQ(GetDialogItemText(keys, kKeyTrigALabelId + 1), "SHOT:");
           // Rows C and D are hidden but still filled: the loop above found C and V in their
           // lists, and their codes 46 and 47 are stored on OK like the others.
           for (int32_t row = 2; row < 4; ++row) {
             EXPECT_FALSE(IsDialogItemShown(keys, kKeyTrigALabelId + row));
             EXPECT_FALSE(IsDialogItemShown(keys, kKeyTrigAListId + row));
           }
           EXPECT_TRUE(IsDialogItemShown(keys, kKeyTrigAListId + 1));
           EXPECT_EQ(GetDialogItemText(keys, kKeyNoteId).rfind("設定する項目を", 0), 0u);
         },
         Page(3),
         [](DialogHandle d) {
           DialogHandle joy = DialogPage(d, 3);
           EXPECT_EQ(Entries(joy, kJoystickListId), std::vector<std::string>{kNoJoystickText});
           EXPECT_EQ(GetListSelection(joy, kJoystickListId), 0);
           EXPECT_FALSE(IsDialogItemShown(joy, kUseJoystickId));
           for (int32_t row = 0; row < 4; ++row) {
             EXPECT_FALSE(IsDialogItemShown(joy, kJoyTrigAListId + row));
             EXPECT_FALSE(IsDialogItemShown(joy, kJoyTrigALabelId + row));
           }
         },
         c.ok ? Ok() : Cancel()});
    EXPECT_EQ(result, 1u);
    const ProfileValues stored = Stored();
    EXPECT_EQ(ProfileString(stored, "DXCTRL_Device", "missing"), c.device);
    EXPECT_EQ(ProfileString(stored, "DXCTRL_DIKeyConfig", "missing"), c.keys);
    // The caller's flag starts at 0 and the load replaces it with the default 1. Cancel hands that
    // 1 back, while OK turns it to 0 because the opened JoyStick page had no joystick to offer.
    EXPECT_EQ(config.useJoyStick, c.ok ? 0u : 1u) << "no joystick: OK turns the flag off";
    EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceDefault);
    EXPECT_EQ(TheDevices().sound.SoundDeviceMode, kSoundDeviceDefault);
    EXPECT_EQ(TheDevices().input.JoystickMode, kJoystickFirst);
  }
}

TEST_F(DeviceSetupTest, HardWareOnlyWithOkSetsTheModeAndStoresThePositionCancelNeither) {
  // Cancel goes first, while there is no file: its pass expects an empty DXCTRL_Device and the
  // default position 2. After the OK pass the file would hold "1 0 0 0 1" and both would be
  // different.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TheDevices().display.VideoDeviceMode = kVideoDeviceDefault;
    DeviceSetupConfig config = LauncherConfig(kDevicePageVideo);
    Choose(&config, kVideoDriverListId, 1, ok);
    EXPECT_EQ(TheDevices().display.VideoDeviceMode,
              ok ? kVideoDeviceHardware : kVideoDeviceDefault);
    EXPECT_EQ(TheDevices().sheet.VideoDeviceIndex, ok ? 1u : 2u);
    EXPECT_EQ(ProfileString(Stored(), "DXCTRL_Device", ""), ok ? "1 0 0 0 1" : "")
        << "the JoyStick page was never opened: the flag stays";
  }
}

// Whatever a cancelled sheet showed on any page, the file keeps its bytes and the choices stay
// as they were read.
TEST_F(DeviceSetupTest, CancelWritesNothingAndKeepsNothing) {
  // The stored values differ from the defaults and from what the steps pick, so each outcome can
  // be told apart: video 3 against a picked 0, sound 1 against 0, and 30 (A) where the default is
  // 45 (X).
  const std::string file =
      "[そるめーど]\nDXCTRL_Device=3 1 0 0 1\nDXCTRL_DIKeyConfig=75 77 72 80 44 30 46 47\n";
  Store(file);
  DeviceSetupConfig config = LauncherConfig();
  Run(&config, {[](DialogHandle d) { SelectDialogItem(d, kVideoDriverListId, 0); }, Page(1),
                [](DialogHandle d) { SelectDialogItem(Current(d), kSoundDeviceListId, 0); },
                Page(2),
                [](DialogHandle d) { PressDialogKey(Current(d), kKeyUpListId, kVkQ); }, Page(3),
                Cancel()});
  std::ifstream in(ProfilePath(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file);
  EXPECT_EQ(TheDevices().sheet.VideoDeviceIndex, 3u);
  EXPECT_EQ(TheDevices().sheet.SoundDeviceIndex, 1u);
  // Index 2 is Up. Pressing Q there would have made it 16, so 72 shows that the cancelled key was
  // dropped; 30 at index 5 shows that the stored keys were loaded and not replaced by the
  // defaults.
  EXPECT_EQ(TheDevices().input.DIKeyConfig[2], 72u);
  EXPECT_EQ(TheDevices().input.DIKeyConfig[5], 30u);
  EXPECT_EQ(config.useJoyStick, 1u);
}

// What an earlier run chose acts from the start: the keys, the joystick flag, and the driver,
// output and joystick the stored positions name, as the pages' OK made them (a position whose
// entry is gone gives the page's fallback).
TEST_F(DeviceSetupTest, TheStoredChoicesActWithoutTheSheet) {
  // The output names depend on the machine, so they are read from a cancelled sheet first; the
  // GUID expected further down is worked out from the second name.
  std::vector<std::string> outputs;
  DeviceSetupConfig config = LauncherConfig(kDevicePageSound);
  Run(&config, {[&](DialogHandle d) { outputs = Entries(Current(d), kSoundDeviceListId); },
                Cancel()});
  ASSERT_GE(outputs.size(), 2u);
  // The first number is the video position, the second the sound position and the last the
  // joystick flag. "1 1 0 0 0" gives hardware, the first real output by GUID and flag 0. In "99 99
  // 0 5 1" the positions lie beyond the lists, so video falls back to entry 2, the primary driver,
  // and sound to entry 0, the default output.
  const struct {
    const char* device;
    uint32_t videoMode;
    uint32_t soundMode;
  } cases[] = {
      {"0 0 0 0 1", kVideoDeviceEmulation, kSoundDeviceDefault},
      {"1 1 0 0 0", kVideoDeviceHardware, kSoundDeviceByGuid},
      {"2 0 0 0 1", kVideoDeviceDefault, kSoundDeviceDefault},
      {"3 0 0 0 1", kVideoDeviceByGuid, kSoundDeviceDefault},
      {"99 99 0 5 1", kVideoDeviceDefault, kSoundDeviceDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    // Without the reset a case could pass on the modes and keys that the previous case, or the
    // sheet above, left behind.
    testing::ResetSharedState();
    Store(std::string("[そるめーど]\nDXCTRL_Device=") + c.device +
          "\nDXCTRL_DIKeyConfig=75 77 72 80 44 30 46 47\n");
    EXPECT_EQ(LoadStoredDeviceChoices(TheDevices(), kSection), 1u);
    EXPECT_EQ(TheDevices().input.DIKeyConfig[5], 30u) << "SHOT: is A";
    EXPECT_EQ(TheDevices().display.VideoDeviceMode, c.videoMode);
    EXPECT_EQ(TheDevices().sound.SoundDeviceMode, c.soundMode);
    if (c.soundMode == kSoundDeviceByGuid)
      EXPECT_EQ(TheDevices().sound.SoundDeviceGuid, GuidFromName(outputs[1]));
    EXPECT_EQ(TheDevices().sheet.DeviceUseJoyStick, std::string(c.device).back() == '1' ? 1u : 0u);
    EXPECT_EQ(TheDevices().input.JoystickMode, kJoystickFirst) << "no joystick is plugged in";
    if (c.videoMode == kVideoDeviceByGuid) EXPECT_FALSE(TheDevices().display.VideoDeviceGuid.IsZero());
  }
  EXPECT_EQ(LoadStoredDeviceChoices(TheDevices(), nullptr), 0u);
}

// One key set for two actions is said on the page, by the rows' labels as shown; rows that are
// not shown do not count.
TEST_F(DeviceSetupTest, OneKeyForTwoActionsIsSaidOnThePage) {
  DeviceSetupConfig config = LauncherConfig(kDevicePageKeyboard);
  std::vector<std::string> said;
  Run(&config, {[&](DialogHandle sheet) {
                  DialogHandle d = Current(sheet);
                  said.push_back(GetDialogItemText(d, kKeySharedId));
                  PressDialogKey(d, kKeyUpListId, 'X');  // SHOT: is X
                  said.push_back(GetDialogItemText(d, kKeySharedId));
                  PressDialogKey(d, kKeyUpListId + 1, 'X');  // Down: too
                  said.push_back(GetDialogItemText(d, kKeySharedId));
                  // C is also the key of trigger C, whose row is hidden, so it adds nothing to the
                  // notice. Once Up and Down have both become Q, X is left to SHOT: alone and the
                  // notice names Q only.
                  PressDialogKey(d, kKeyUpListId + 2, 'C');  // Left: as the hidden Trig C
                  PressDialogKey(d, kKeyUpListId, kVkQ);
                  PressDialogKey(d, kKeyUpListId + 1, kVkQ);
                  said.push_back(GetDialogItemText(d, kKeySharedId));
                  PressDialogKey(d, kKeyUpListId + 1, 'W');
                  said.push_back(GetDialogItemText(d, kKeySharedId));
                },
                Ok()});
  const std::vector<std::string> expected = {
      "", std::string(kKeySharedText) + "X (Up: / SHOT:)",
      std::string(kKeySharedText) + "X (Up: / Down: / SHOT:)",
      std::string(kKeySharedText) + "Q (Up: / Down:)", ""};
  EXPECT_EQ(said, expected);
  // Index 0 is Left, and 46 is C. It is stored although the hidden trigger C has the same code.
  EXPECT_EQ(TheDevices().input.DIKeyConfig[0], 46u) << "taken as it is: the notice only tells";
}

TEST_F(DeviceSetupTest, EachVideoEntryGivesItsModeAndADriverEntryItsGuid) {
  // Emulation, then the primary driver (no GUID), then the first SDL render driver.
  std::vector<std::string> drivers;
  DeviceSetupConfig config = LauncherConfig(kDevicePageVideo);
  Run(&config, {[&](DialogHandle d) { drivers = Entries(Current(d), kVideoDriverListId); },
                [](DialogHandle d) { SelectDialogItem(d, kVideoDriverListId, 0); }, Ok()});
  EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceEmulation);
  // Emulation was set just before, so seeing the default mode afterwards shows that entry 2 really
  // sets it and does not just leave the mode alone.
  Choose(&config, kVideoDriverListId, 2);
  EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceDefault);
  ASSERT_GT(drivers.size(), 3u) << "SDL always has its software renderer";
  Choose(&config, kVideoDriverListId, 3);
  EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceByGuid);
  EXPECT_EQ(TheDevices().sheet.VideoDeviceIndex, 3u);
  EXPECT_FALSE(TheDevices().display.VideoDeviceGuid.IsZero());

  // The stored position comes back at the next opening; one beyond the list falls back to 2.
  EXPECT_EQ(SelectionAtOpening(&config, kVideoDriverListId), 3);
  // Position 99 has no entry, so the list opens on 2, but the fallback is not written back: after
  // Cancel the file still says "99 7", even with its three missing numbers.
  Store("[そるめーど]\nDXCTRL_Device=99 7\n");
  EXPECT_EQ(SelectionAtOpening(&config, kVideoDriverListId), 2);
  EXPECT_EQ(ProfileString(Stored(), "DXCTRL_Device", ""), "99 7")
      << "a cancelled sheet writes nothing";
}

TEST_F(DeviceSetupTest, AChosenSoundOutputIsTheOneTheSoundOpens) {
  std::vector<std::string> outputs;
  DeviceSetupConfig config = LauncherConfig(kDevicePageSound);
  Run(&config, {[&](DialogHandle d) { outputs = Entries(Current(d), kSoundDeviceListId); },
                Cancel()});
  ASSERT_GE(outputs.size(), 2u) << "the default and at least SDL's one output";
  Choose(&config, kSoundDeviceListId, 1);
  EXPECT_EQ(TheDevices().sound.SoundDeviceMode, kSoundDeviceByGuid);
  EXPECT_EQ(TheDevices().sheet.SoundDeviceIndex, 1u);
  // An output's GUID is derived from its name, so the text shown in the list is enough to work out
  // which GUID the choice must have set.
  EXPECT_EQ(TheDevices().sound.SoundDeviceGuid, GuidFromName(outputs[1]));
  ASSERT_EQ(TheDevices().sound.CreateDirectSound(nullptr), 1u) << "opens " << outputs[1];
  TheDevices().sound.ReleaseDirectSound();
  // Back to the default entry: no GUID, the default output.
  Choose(&config, kSoundDeviceListId, 0);
  EXPECT_EQ(TheDevices().sound.SoundDeviceMode, kSoundDeviceDefault);
}

TEST_F(DeviceSetupTest, KeyListsTakeKnownKeysAndOkStoresTheirCodes) {
  // No file exists here, and a missing key entry makes the load keep the codes already in memory,
  // so this 0 is still there when the page fills its lists.
  TheDevices().input.DIKeyConfig[6] = 0;  // trigC: a code without a row leaves its list empty
  DeviceSetupConfig config = LauncherConfig(kDevicePageKeyboard);
  config.triggerRows[2] = {1, nullptr};  // shown with the template's label
  config.noteText = "キーを押す";
  Run(&config,
      {[](DialogHandle sheet) {
         DialogHandle d = Current(sheet);
         EXPECT_EQ(GetDialogItemText(d, kKeyNoteId), "キーを押す");
         EXPECT_EQ(GetDialogItemText(d, kKeyTrigALabelId + 2), "Trig C:");
         EXPECT_TRUE(IsDialogItemShown(d, kKeyTrigAListId + 2));
         EXPECT_EQ(ListItemCount(d, kKeyTrigAListId + 2), 0);

         EXPECT_TRUE(PressDialogKey(d, kKeyUpListId, kVkF5));
         EXPECT_EQ(Entries(d, kKeyUpListId), std::vector<std::string>{"F5"});
         EXPECT_EQ(GetListSelection(d, kKeyUpListId), -1) << "no entry shown selected";
         // The call returns true although the list does not take the key, so the result alone does
         // not show that a key was accepted; the entries have to be read.
         EXPECT_TRUE(PressDialogKey(d, kKeyUpListId + 1, kVkDigit0));
         EXPECT_EQ(Entries(d, kKeyUpListId + 1), std::vector<std::string>{"NUMPAD2"})
             << "the digit 0 has no row: ignored";
         EXPECT_TRUE(PressDialogKey(d, kKeyTrigAListId + 2, kVkDigit0));
         EXPECT_TRUE(PressDialogKey(d, kKeyTrigAListId + 2, kVkQ));
         EXPECT_EQ(Entries(d, kKeyTrigAListId + 2), std::vector<std::string>{"Q"});
         // Leaving a list removes its highlight.
         SetListSelection(d, kKeyTrigAListId + 2, 0);
         SetDialogFocus(d, kKeyTrigAListId);
         EXPECT_EQ(GetListSelection(d, kKeyTrigAListId + 2), -1);
       },
       Ok()});
  // Three places were pressed and two changed: Up at index 2 went from 72 to 63 (F5) and trigger C
  // at index 6 from 0 to 16 (Q). Down at index 3 keeps 80, since the digit 0 was ignored.
  const uint32_t want[8] = {75, 77, 63, 80, 44, 45, 16, 47};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(TheDevices().input.DIKeyConfig[i], want[i]) << i;
  EXPECT_EQ(ProfileString(Stored(), "DXCTRL_DIKeyConfig", ""), "75 77 63 80 44 45 16 47");

  // Cancel keeps the keys as they were after the load.
  Run(&config, {[](DialogHandle d) { PressDialogKey(d, kKeyUpListId, 'A'); }, Cancel()});
  EXPECT_EQ(TheDevices().input.DIKeyConfig[2], 63u);
  EXPECT_EQ(ProfileString(Stored(), "DXCTRL_DIKeyConfig", ""), "75 77 63 80 44 45 16 47");
}

TEST_F(DeviceSetupTest, TheChosenKeysDriveTheKeyboardRecord) {
  DeviceSetupConfig config = LauncherConfig(kDevicePageKeyboard);
  Run(&config, {[](DialogHandle d) { PressDialogKey(d, kKeyTrigAListId + 1, 'M'); }, Ok()});
  // The keyboard device is created on this window's handle, so the window comes first, and the
  // input is released at the end of the test while the window still exists.
  testing::KeyWindow window;
  ASSERT_EQ(TheDevices().input.CreateDirectInput(nullptr), 1u);
  ASSERT_EQ(TheDevices().input.CreateDIKeyBoardDevice(window.handle()), 1u);
  TheDevices().input.AcquireInputDevices(0);
  InputState state{};
  // The window takes scan codes, not the virtual-key code given to the sheet: M was chosen as 'M'
  // and arrives here as 50, the code the sheet put at index 5 for trigger B.
  window.Key(50, true);  // M
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.trigB, 1u);
  // M has not been let go, so trigB stays out of this check; lastKey shows that the press of X was
  // read.
  window.Key(45, true);  // X, trigB's old key
  TheDevices().input.ReadKeyboard(&state);
  EXPECT_EQ(state.lastKey, 45u);
  TheDevices().input.ReleaseDirectInput();
}

TEST_F(DeviceSetupTest, AChosenJoystickIsCreatedOnlyWithTheBoxChecked) {
  // The pad has to be plugged in before the sheet fills its list and stays so until the test
  // returns. As the fixture admits virtual joysticks alone, it is the one entry, at position 0.
  const VirtualJoystick pad("Sorumedo Test Pad");
  ASSERT_TRUE(pad.plugged());
  const struct {
    bool uncheck;
    uint32_t useJoyStick;
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uncheck ? "unchecked" : "checked");
    std::filesystem::remove(ProfilePath());  // the first case stored the flag off
    // Both passes must end with kJoystickByGuid, so the mode and GUID are cleared to keep the
    // first pass from answering for the second.
    TheDevices().input.JoystickMode = kJoystickFirst;
    TheDevices().input.JoystickGuid = Guid{};
    DeviceSetupConfig config = LauncherConfig(kDevicePageJoystick);
    Run(&config,
        {[&](DialogHandle sheet) {
           DialogHandle d = Current(sheet);
           EXPECT_EQ(Entries(d, kJoystickListId),
                     std::vector<std::string>{"Sorumedo Test Pad"});
           EXPECT_NE(GetListItemData(d, kJoystickListId, 0), 0u);
           EXPECT_EQ(GetListSelection(d, kJoystickListId), 0);
           EXPECT_TRUE(IsDialogItemShown(d, kUseJoystickId));
           EXPECT_EQ(GetDialogItemCheck(d, kUseJoystickId), 1);
           EXPECT_EQ(GetDialogItemText(d, kJoyTrigALabelId), "LOCK:");
           EXPECT_EQ(GetDialogItemText(d, kJoyTrigALabelId + 1), "SHOT:");
           EXPECT_FALSE(IsDialogItemShown(d, kJoyTrigALabelId + 2));
           EXPECT_FALSE(IsDialogItemShown(d, kJoyTrigAListId + 3));
           // Each row starts with the button of its own number, 0 to 3, and the hidden rows C and
           // D are filled as well.
           for (int32_t row = 0; row < 4; ++row) {
             EXPECT_EQ(Entries(d, kJoyTrigAListId + row),
                       std::vector<std::string>{std::to_string(row)});
           }
           if (c.uncheck) {
             EXPECT_TRUE(ClickDialogItem(d, kUseJoystickId));
           }
         },
         Ok()});
    // Clearing the box does not undo the choice of joystick: the mode and GUID are set in both
    // cases, and the flag alone differs.
    EXPECT_EQ(TheDevices().input.JoystickMode, kJoystickByGuid);
    EXPECT_FALSE(TheDevices().input.JoystickGuid.IsZero());
    EXPECT_EQ(config.useJoyStick, c.useJoyStick);
    EXPECT_EQ(ProfileString(Stored(), "DXCTRL_Device", ""),
              "2 0 0 0 " + std::to_string(c.useJoyStick));

    // The set-up creates the chosen joystick only when the flag is on.
    AppSettings.UseJoyStick = config.useJoyStick;
    ASSERT_EQ(TheDevices().input.CreateDirectInput(nullptr), 1u);
    // CreateDIJoyStickDevice does not look at the flag here; its caller does, which is why the
    // unchecked case ends without a joystick device.
    if (AppSettings.UseJoyStick == 1) {
      ASSERT_EQ(TheDevices().input.CreateDIJoyStickDevice(nullptr), 1u);
    }
    EXPECT_EQ(TheDevices().input.HasJoystickDevice(), c.useJoyStick == 1);
    EXPECT_EQ(TheDevices().input.JoystickMode, kJoystickByGuid) << "the chosen pad was found";
    TheDevices().input.ReleaseDirectInput();
  }
  AppSettings.UseJoyStick = 1;
}

TEST_F(DeviceSetupTest, ASubsystemThatFailsShowsItsEntryAndChoosingItKeepsTheDefault) {
  const struct {
    const char* name;
    // Each fault is switched on by a function, run after the case's reset, because SetUp() sets
    // the input faults itself and would wipe out one set earlier.
    std::function<void()> fault;
    uint32_t page;
    int32_t list;
    int32_t position;  // of the failure entry
    const char* text;
  } cases[] = {
      {"display load", [] { FailDeviceLibraryLoad(DeviceLibraryKind::kDisplay, true); },
       kDevicePageVideo, kVideoDriverListId, 2, kFailedDisplayLoadText},
      {"display list", [] { FailDisplayDriverEnumeration(true); }, kDevicePageVideo,
       kVideoDriverListId, 2, kFailedEnumerateText},
      {"sound load", [] { FailDeviceLibraryLoad(DeviceLibraryKind::kSound, true); },
       kDevicePageSound, kSoundDeviceListId, 0, kFailedSoundLoadText},
      {"sound list",
       [] {
         SoundFaults f;
         f.enumerate = true;
         SetSoundFaults(f);
       },
       kDevicePageSound, kSoundDeviceListId, 0, kFailedEnumerateText},
      {"input load", [] { FailDeviceLibraryLoad(DeviceLibraryKind::kInput, true); },
       kDevicePageJoystick, kJoystickListId, 0, kFailedInputLoadText},
      {"input object",
       [] {
         InputFaults f;
         f.createObject = true;
         SetInputFaults(f);
       },
       kDevicePageJoystick, kJoystickListId, 0, kFailedCreateInputText},
      {"joystick list",
       [] {
         InputFaults f;
         f.enumerate = true;
         SetInputFaults(f);
       },
       kDevicePageJoystick, kJoystickListId, 0, kFailedEnumerateText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A full reset between cases removes the previous fault and the file its OK wrote, so each
    // case has one subsystem failing and opens on the defaults.
    TearDown();
    SetUp();
    c.fault();  // the input faults replace the fixture's: these cases list no joystick
    TheDevices().display.VideoDeviceMode = 7;  // anything: OK sets the default
    TheDevices().sound.SoundDeviceMode = 7;
    TheDevices().input.JoystickMode = 7;
    DeviceSetupConfig config = LauncherConfig(c.page);
    std::vector<std::string> entries;
    Run(&config, {[&](DialogHandle d) {
                    entries = Entries(Current(d), c.list);
                    SelectDialogItem(d, c.list, c.position);
                  },
                  Ok()});
    // The failure entry is the last one and stands where the default would be. The video list
    // keeps its two fixed entries and has the failure at position 2, three in all; the sound and
    // joystick lists hold the failure alone.
    ASSERT_EQ(static_cast<int32_t>(entries.size()), c.position + 1);
    EXPECT_EQ(entries.back(), c.text);
    if (c.page == kDevicePageVideo) {
      EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceDefault);
    } else if (c.page == kDevicePageSound) {
      EXPECT_EQ(TheDevices().sound.SoundDeviceMode, kSoundDeviceDefault);
    } else {
      EXPECT_EQ(TheDevices().input.JoystickMode, kJoystickFirst);
      EXPECT_EQ(config.useJoyStick, 0u);
    }
  }
}

TEST_F(DeviceSetupTest, StoredValuesAreReadAsFarAsTheyAreNumbers) {
  // A missing or empty DXCTRL_Device gives the defaults "2 0 0 0 1", but once there is text,
  // reading stops at the first thing that is not a number and the rest keeps its old value: "1 3"
  // leaves three 9s and "x1 2" leaves five. "16,17" yields 16 and stops at the comma. Signs are
  // read, numbers beyond the last field are dropped, and 4294967297, which is 2^32 + 1, wraps to
  // 1.
  const struct {
    const char* device;  // "DXCTRL_Device" in the file; nullptr: no such key
    const char* keys;    // "DXCTRL_DIKeyConfig"
    const char* wantDevice;
    const char* wantKeys;
  } cases[] = {
      {nullptr, nullptr, "2 0 0 0 1", "75 77 72 80 44 45 46 47"},
      {"", "", "2 0 0 0 1", "75 77 72 80 44 45 46 47"},
      {"5 4 3 2 0", "1 2 3 4 5 6 7 8", "5 4 3 2 0", "1 2 3 4 5 6 7 8"},
      {"1 3", "30 31 32", "1 3 9 9 9", "30 31 32 80 44 45 46 47"},
      {"x1 2", "16,17", "9 9 9 9 9", "16 77 72 80 44 45 46 47"},
      {"-1 +4 3 2 1 77", "  57   28", "-1 4 3 2 1", "57 28 72 80 44 45 46 47"},
      {"4294967297 0", "1 2 3 4 5 6 7 8 9 10", "1 0 9 9 9", "1 2 3 4 5 6 7 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device != nullptr ? c.device : "(none)");
    std::string file = "[other]\nkeep=1\n[そるめーど]\nScreenMode=5\n";
    if (c.device != nullptr) file += std::string("DXCTRL_Device=") + c.device + "\n";
    if (c.keys != nullptr) file += std::string("DXCTRL_DIKeyConfig=") + c.keys + "\n";
    Store(file);
    // 9 is none of the defaults, so a 9 in the saved text marks a field the load did not touch.
    // The keys are put back to their defaults for the same reason, as the previous case changed
    // them.
    TheDevices().sheet.VideoDeviceIndex = TheDevices().sheet.SoundDeviceIndex =
        TheDevices().sheet.MidiDeviceIndex = TheDevices().sheet.JoystickIndex = 9;
    TheDevices().sheet.DeviceUseJoyStick = 9;
    std::copy(kDefaultKeyConfig, kDefaultKeyConfig + 8, TheDevices().input.DIKeyConfig);
    // Loading and then saving at once turns what was understood into text, so one comparison
    // covers all the fields of a key.
    ASSERT_EQ(LoadDeviceSettings(TheDevices(), kSection), 1u);
    ASSERT_EQ(SaveDeviceSettings(TheDevices(), kSection), 1u);
    const ProfileValues stored = Stored();
    EXPECT_EQ(ProfileString(stored, "DXCTRL_Device", ""), c.wantDevice);
    EXPECT_EQ(ProfileString(stored, "DXCTRL_DIKeyConfig", ""), c.wantKeys);
    EXPECT_EQ(ProfileString(stored, "ScreenMode", ""), "5") << "the game's keys are kept";
    ProfileValues other;
    std::string error;
    ReadProfileSection(ProfilePath(), "other", &other, &error);
    EXPECT_EQ(ProfileString(other, "keep", ""), "1") << "other sections are kept";
  }
}

TEST_F(DeviceSetupTest, WithoutASectionNothingIsReadOrWritten) {
  EXPECT_EQ(LoadDeviceSettings(TheDevices(), nullptr), 0u);
  EXPECT_EQ(SaveDeviceSettings(TheDevices(), nullptr), 0u);
  DeviceSetupConfig config = LauncherConfig(kDevicePageVideo);
  config.iniSection = nullptr;
  // The default flag is 1, so a 0 coming back shows that no load took place.
  config.useJoyStick = 0;
  // OK still acts on the devices without a section; the choice just lives in memory, and SetUp()
  // having removed the file is what makes the last check meaningful.
  Choose(&config, kVideoDriverListId, 0);
  EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceEmulation);
  EXPECT_EQ(config.useJoyStick, 0u) << "nothing loaded: the caller's flag comes back";
  EXPECT_FALSE(std::filesystem::exists(ProfilePath()));
}

TEST_F(DeviceSetupTest, TheLauncherButtonOpensTheSheetAndTakesBackTheJoystickFlag) {
  AppSettings.UseJoyStick = 1;
  // The steps cross two dialogs: the first goes to the launcher and opens the sheet, the next two
  // go to the sheet on top of it, and after OK the launcher is topmost again and gets the last
  // one.
  Steps driver({[](DialogHandle launcher) { ClickDialogItem(launcher, kLauncherDeviceSetupId); },
                [](DialogHandle sheet) {
                  EXPECT_EQ(DialogTitle(sheet), "Device Setup");
                  EXPECT_EQ(DialogPageCount(sheet), 4);
                  ShowDialogPage(sheet, 3);  // no joystick here: OK turns the flag off
                },
                Ok(),
                [](DialogHandle launcher) { ClickDialogItem(launcher, kLauncherQuitId); }});
  GameSettings settings;
  HelpViewers help;
  // The launcher works on its own settings, so the fixture's record is copied in before the run
  // and copied back after it to see the flag the sheet returned.
  settings.AppSettings = AppSettings;
  EXPECT_EQ(RunDialog(
                LauncherTemplate(), nullptr,
                [&settings, &help](DialogHandle dialog, const DialogMessage& message) {
                  return LauncherProcedure(settings, help, dialog, message);
                },
                0),
            0);
  AppSettings = settings.AppSettings;
  EXPECT_EQ(AppSettings.UseJoyStick, 0u);
  EXPECT_EQ(ProfileString(Stored(), "DXCTRL_Device", ""), "2 0 0 0 0");
  AppSettings.UseJoyStick = 1;
}

TEST_F(DeviceSetupTest, AnInputScriptSetsTheDevicesUpByControlId) {
  const std::string file = (testing::TestRoot() / "device-script.txt").string();
  // The script uses bare control numbers: 30001 is the video list, where entry 1 is "HardWare
  // Only"; 30151 is the Up key, stored at index 2; 30156 is the second trigger's, stored at index
  // 5. The wait lines hold the script until the dialog with that title is there.
  std::ofstream(file) << "dialog click 1001\n"
                         "dialog wait Device Setup\n"
                         "dialog select 30001 1\n"
                         "dialog page 2\n"
                         "dialog key 30151 F5\n"
                         "dialog key 30156 0\n"
                         "dialog ok\n"
                         "dialog wait そるめーど\n"
                         "dialog click 1002\n";
  // The variable is needed while StartAutomation runs and is removed straight after, so that tests
  // later in the same process do not pick the script up.
  setenv("SORUMEDO_SCRIPT", file.c_str(), 1);
  std::string error;
  ASSERT_TRUE(StartAutomation(&error)) << error;
  unsetenv("SORUMEDO_SCRIPT");
  GameSettings settings;  // the run's settings and help viewers, fresh
  HelpViewers help;
  EXPECT_EQ(ShowLauncher(settings, help), 0);
  // The script's outcome is asked for before the automation is stopped and the script reset for
  // the tests that follow.
  EXPECT_FALSE(ScriptFailed());
  StopAutomation(0);
  ResetScript();
  EXPECT_EQ(TheDevices().display.VideoDeviceMode, kVideoDeviceHardware);
  EXPECT_EQ(TheDevices().input.DIKeyConfig[2], 63u);
  EXPECT_EQ(TheDevices().input.DIKeyConfig[5], 45u) << "the digit 0 has no row";
  EXPECT_EQ(ProfileString(Stored(), "DXCTRL_Device", ""), "1 0 0 0 1")
      << "the JoyStick page was never opened";
}

}  // namespace
}  // namespace sorumedo
