// The device setup sheet "Device Setup": the display driver, the sound device, the eight
// configurable keys and the joystick, on up to four pages. Its choices reach the device set-up
// through the modes and GUIDs of the display, sound and input objects and DIKeyConfig; the
// list positions, the keys and the joystick flag are kept in HOLVEN.INI ("DXCTRL_Device",
// "DXCTRL_DIKeyConfig").
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"  // ModuleHandle
#include "platform/ui/dialog.h"

namespace sorumedo {

// pageMask bits; the pages appear in this order.
constexpr uint32_t kDevicePageVideo = 1;
constexpr uint32_t kDevicePageSound = 2;
constexpr uint32_t kDevicePageKeyboard = 8;
constexpr uint32_t kDevicePageJoystick = 16;

struct DeviceSetupTriggerRow {
  uint32_t shown;     // the row is shown only when this is 1
  const char* label;  // nullptr keeps the template's label
};

struct DeviceSetupConfig {
  uint32_t pageMask;
  DeviceSetupTriggerRow triggerRows[4];  // triggers A to D
  const char* noteText;                  // replaces the KeyBoard page's instruction, or nullptr
  const char* iniSection;                // HOLVEN.INI section; nullptr: nothing read or written
  uint32_t useJoyStick;                  // in: the current UseJoyStick; out: after the sheet
};

class Devices;

// --- the sheet's choices: main thread only, no lock ----------------------------------------------
// The sheet and LoadDeviceSettings/SaveDeviceSettings run on the main thread from the launcher,
// before the devices are set up; the receive thread never touches these.
struct DeviceSheetChoices {
  // The chosen entry's position in each page's list, as HOLVEN.INI keeps it; MidiDeviceIndex
  // is kept and written back, no page changes it.
  uint32_t VideoDeviceIndex = 2;
  uint32_t SoundDeviceIndex = 0;
  uint32_t MidiDeviceIndex = 0;
  uint32_t JoystickIndex = 0;
  // The joystick flag the sheet works on: DeviceSetup sets it from the block, the load replaces
  // it with the stored one, the JoyStick page's OK sets it, and DeviceSetup hands it back.
  uint32_t DeviceUseJoyStick = 1;
};

// Shows the sheet modally, owned by parent; reads the section before and, after OK, writes it
// (a box says so when that fails); Cancel writes nothing and leaves the choices as they were
// read. 1.
// The choices go to devices: the sheet's own, the driver and device modes and GUIDs, the keys
// and the joystick choice.
uint32_t DeviceSetup(Devices& devices, DialogHandle parent, ModuleHandle instance,
                     DeviceSetupConfig* config);
// Reads or writes devices' sheet choices and keys; 1, or 0 when section is nullptr.
uint32_t LoadDeviceSettings(Devices& devices, const char* section);
uint32_t SaveDeviceSettings(const Devices& devices, const char* section);
// The same write, false with *error when the file could not be written (or section is nullptr).
bool WriteDeviceSettings(const Devices& devices, const char* section, std::string* error);

// The start-up's read of the section: the keys, the list positions and the joystick flag as
// LoadDeviceSettings reads them, and the display driver, the sound output and the joystick
// those positions name, as the pages' OK made them, so that what was chosen in an earlier run
// acts from the start (a position whose entry is gone gives the page's fallback). 1, or 0 when
// section is nullptr.
uint32_t LoadStoredDeviceChoices(Devices& devices, const char* section);

// A settings file that could not be written: a box owned by owner, with why.
constexpr char kSettingsNotSavedText[] = "設定を保存できませんでした。";
constexpr char kSettingsNotSavedCaption[] = "そるめーど";
void ShowSettingsNotSaved(DialogHandle owner, const std::string& why);

// Control ids.
constexpr int32_t kVideoDriverListId = 30001;
constexpr int32_t kScreenModeLabelId = 30002;
constexpr int32_t kScreenModeListId = 30003;
constexpr int32_t kSoundDeviceListId = 30051;
constexpr int32_t kKeyUpListId = 30151;     // up; then down, left, right
constexpr int32_t kKeyTrigAListId = 30155;  // trigA; then trigB, trigC, trigD
constexpr int32_t kKeyUpLabelId = 30159;    // "Up:"; then "Down:", "Left:", "Right:"
constexpr int32_t kKeyTrigALabelId = 30163;
constexpr int32_t kKeyNoteId = 30167;
// Below the note: which keys are set for two actions or more, empty when none is.
constexpr int32_t kKeySharedId = 30168;
constexpr char kKeySharedText[] = "同じキーが複数の項目に設定されています: ";
constexpr int32_t kJoystickListId = 30201;
constexpr int32_t kUseJoystickId = 30202;
constexpr int32_t kJoyTrigAListId = 30203;
constexpr int32_t kJoyTrigALabelId = 30207;

// The list entries of failures and of a machine without joysticks.
constexpr char kFailedDisplayLoadText[] = "Failed DDRAW.DLL Load";
constexpr char kFailedSoundLoadText[] = "Failed DSOUND.DLL Load";
constexpr char kFailedInputLoadText[] = "Failed DINPUT.DLL Load";
constexpr char kFailedCreateInputText[] = "Failed Create DirectInput";
constexpr char kFailedEnumerateText[] = "Failed Enumerate";
constexpr char kNoJoystickText[] = "No JoyStick Device";

// The pages, as the sheet shows them (tests drive them through the dialogs). The procedures act
// on the devices of the sheet that DeviceSetup shows.
DialogTemplate VideoDevicePageTemplate();
DialogTemplate SoundDevicePageTemplate();
DialogTemplate KeyboardPageTemplate();
DialogTemplate JoystickPageTemplate();
// What an open sheet's pages work on: the devices its choices go to, and its configuration.
struct DeviceSheet {
  Devices* devices;
  const DeviceSetupConfig* config;
};
intptr_t VideoDevicePageProcedure(const DeviceSheet& sheet, DialogHandle page,
                                  const DialogMessage& message);
intptr_t SoundDevicePageProcedure(const DeviceSheet& sheet, DialogHandle page,
                                  const DialogMessage& message);
intptr_t KeyboardPageProcedure(const DeviceSheet& sheet, DialogHandle page,
                               const DialogMessage& message);
intptr_t JoystickPageProcedure(const DeviceSheet& sheet, DialogHandle page,
                               const DialogMessage& message);

}  // namespace sorumedo
