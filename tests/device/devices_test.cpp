// The devices object: an object of its own works without the program's one, and Reset gives back
// a fresh object's values.
#include "dxctrl/devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sorumedo {
namespace {

// Every value member a fresh Devices starts with.
void ExpectFresh(const Devices& devices) {
  // A second default-built object is the reference for the GUIDs and the game palette. They are
  // compared byte for byte, so this check follows their starting values without spelling them out.
  const Devices fresh;
  const DisplayDevices& display = devices.display;
  EXPECT_EQ(display.DirectDrawObject, nullptr);
  EXPECT_EQ(display.PrimarySurface, nullptr);
  EXPECT_EQ(display.BackSurface, nullptr);
  EXPECT_EQ(display.WindowClipper, nullptr);
  EXPECT_EQ(display.DirectDrawPalette, nullptr);
  for (Surface* sheet : {display.CharacterSurface, display.MapChipSurface, display.EffectSurface,
                         display.FontAsciiSurface, display.LetterSurface})
    EXPECT_EQ(sheet, nullptr);
  EXPECT_EQ(std::memcmp(display.GamePalette, fresh.display.GamePalette, sizeof(display.GamePalette)),
            0);
  EXPECT_EQ(display.VideoDeviceMode, kVideoDeviceDefault);
  EXPECT_EQ(std::memcmp(&display.VideoDeviceGuid, &fresh.display.VideoDeviceGuid, sizeof(Guid)), 0);
  EXPECT_EQ(display.WindowPalette, nullptr);
  EXPECT_EQ(display.fadeBusy, 0u);

  const SoundDevices& sound = devices.sound;
  EXPECT_EQ(sound.SoundDeviceMode, kSoundDeviceDefault);
  EXPECT_EQ(std::memcmp(&sound.SoundDeviceGuid, &fresh.sound.SoundDeviceGuid, sizeof(Guid)), 0);
  EXPECT_EQ(sound.PrimaryBuffer, nullptr);
  for (int i = 0; i < kSoundVoices; ++i) {
    EXPECT_EQ(sound.ShotBuffers[i], nullptr);
    EXPECT_EQ(sound.BombBuffers[i], nullptr);
  }
  EXPECT_EQ(sound.SelectBuffer, nullptr);
  EXPECT_FALSE(sound.HasDirectSound());
  EXPECT_EQ(sound.NextShotIndex(), 0u);
  EXPECT_EQ(sound.NextBombIndex(), 0u);

  const InputDevices& input = devices.input;
  // Value-initialised, so each field is zero; a single key or button left down in either record
  // makes the byte comparison fail.
  const InputState zero{};
  EXPECT_EQ(std::memcmp(&input.keyboardState, &zero, sizeof(InputState)), 0);
  EXPECT_EQ(std::memcmp(&input.joystickState, &zero, sizeof(InputState)), 0);
  EXPECT_EQ(std::memcmp(input.DIKeyConfig, kDefaultKeyConfig, sizeof(input.DIKeyConfig)), 0);
  EXPECT_EQ(input.JoystickMode, kJoystickFirst);
  EXPECT_EQ(std::memcmp(&input.JoystickGuid, &fresh.input.JoystickGuid, sizeof(Guid)), 0);
  EXPECT_EQ(input.keyboardAcquired, 0u);
  EXPECT_EQ(input.joystickAcquired, 0u);
  EXPECT_FALSE(input.HasKeyboardDevice());
  EXPECT_FALSE(input.HasJoystickDevice());

  // Two of these start above zero, the video index at 2 and the joystick switch at 1, so a Reset
  // that merely zeroed the record would fail here.
  EXPECT_EQ(devices.sheet.VideoDeviceIndex, 2u);
  EXPECT_EQ(devices.sheet.SoundDeviceIndex, 0u);
  EXPECT_EQ(devices.sheet.MidiDeviceIndex, 0u);
  EXPECT_EQ(devices.sheet.JoystickIndex, 0u);
  EXPECT_EQ(devices.sheet.DeviceUseJoyStick, 1u);
}

TEST(DevicesTest, ResetGivesAFreshObjectsValuesReleasesItsDevicesAndKeepsTheObservers) {
  Devices devices;  // its own: the program's devices are not touched
  ExpectFresh(devices);

  // These writes move the values off their fresh ones, for example fadeBusy to 1 and
  // keyboardState.left to 1, so a field that Reset passes over is caught by the second
  // ExpectFresh.
  devices.display.VideoDeviceMode = kVideoDeviceHardware;
  devices.display.VideoDeviceGuid.bytes[3] = 7;
  devices.display.GamePalette[21] = {1, 2, 3, 4};
  devices.display.fadeBusy = 1;
  devices.sound.SoundDeviceMode = kSoundDeviceByGuid;
  devices.sound.SoundDeviceGuid.bytes[0] = 9;
  devices.input.keyboardState.left = 1;
  devices.input.joystickState.trigB = 1;
  devices.input.DIKeyConfig[4] = 57;
  devices.input.JoystickMode = kJoystickNone;
  devices.input.JoystickGuid.bytes[15] = 1;
  devices.sheet = {5, 4, 3, 2, 0};
  // Real devices are made so that Reset has something to release. The asserts matter: if creation
  // failed, HasKeyboardDevice and HasDirectSound would already be false and the check after Reset
  // would prove nothing.
  ASSERT_EQ(devices.input.CreateDirectInput(nullptr), 1u);
  ASSERT_EQ(devices.input.CreateDIKeyBoardDevice(nullptr), 1u);
  devices.input.AcquireInputDevices(0);
  ASSERT_EQ(devices.input.keyboardAcquired, 1u);
  // The sound object is created in default mode instead of with the altered GUID. The by-GUID mode
  // is then put back, so that Reset still has a changed mode to restore.
  devices.sound.SoundDeviceMode = kSoundDeviceDefault;
  ASSERT_EQ(devices.sound.CreateDirectSound(nullptr), 1u);
  devices.sound.SoundDeviceMode = kSoundDeviceByGuid;

  std::vector<uint32_t> played;
  devices.sound.SetSoundPlayObserver([&](uint32_t id) { played.push_back(id); });
  std::vector<const PaletteEntry*> faded;
  devices.display.SetFadeObserver([&](const PaletteEntry* shown) { faded.push_back(shown); });

  devices.Reset();
  ExpectFresh(devices);
  // The program's devices saw none of it.
  EXPECT_FALSE(TheDevices().input.HasKeyboardDevice());
  EXPECT_EQ(TheDevices().input.keyboardState.left, 0u);

  // Hooks are their setter's to take away: they outlive Reset.
  devices.sound.PlaySelectSound();
  // Exactly one id is expected: the hook outlived Reset, and Reset itself reported no sound
  // through it. SelectBuffer is null by now, so the observer is told even when there is no buffer
  // to play.
  EXPECT_EQ(played, std::vector<uint32_t>{kSelectSoundId});
  // The hooks hold references to played and faded, which are declared after devices and so are
  // destroyed before it. Taking the hooks away here leaves devices with no dangling reference.
  devices.sound.SetSoundPlayObserver({});
  devices.display.SetFadeObserver({});
}

TEST(DevicesTest, AStepsInputIsSampledFromItsOwnDevicesRecords) {
  Devices devices;
  devices.input.keyboardState.right = 1;
  devices.input.joystickState.up = 1;
  // No devices made: the reads leave the records alone (the joystick is read only when used).
  const StepInput withJoystick = devices.input.SampleStepInput(1);
  // Pressed looks at both records: right is set only in the keyboard's, up only in the joystick's,
  // and left in neither.
  EXPECT_TRUE(withJoystick.Pressed(&InputState::right));
  EXPECT_TRUE(withJoystick.Pressed(&InputState::up));
  EXPECT_FALSE(withJoystick.Pressed(&InputState::left));

  StepInput taken = withJoystick;
  // Only the copy changes here; the devices' own record still has right at 1 until KeepStepInput
  // writes the step's records back.
  taken.keyboardState.right = 0;  // a scene took the press
  devices.input.KeepStepInput(taken);
  EXPECT_EQ(devices.input.keyboardState.right, 0u);
  EXPECT_EQ(devices.input.joystickState.up, 1u);

  // The joystick's up is still 1 from the step kept above, so the clear has something to remove.
  devices.input.ClearInputRecords();
  EXPECT_FALSE(devices.input.SampleStepInput(0).Held(&InputState::up));
  EXPECT_EQ(TheDevices().input.joystickState.up, 0u);
}

}  // namespace
}  // namespace sorumedo
