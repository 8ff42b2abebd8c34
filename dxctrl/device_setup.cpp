#include "dxctrl/device_setup.h"

#include <cctype>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "dxctrl/devices.h"
#include "platform/input/direct_input.h"
#include "platform/sound/direct_sound.h"
#include "platform/system/device_library.h"
#include "platform/system/profile.h"
#include "platform/system/render_drivers.h"
#include "platform/ui/message_box.h"

namespace sorumedo {

namespace {

// This key holds five numbers in the order video, sound, MIDI, joystick, use joystick; the
// defaults are written as "2 0 0 0 1".
constexpr char kDeviceKey[] = "DXCTRL_Device";
constexpr char kKeyConfigKey[] = "DXCTRL_DIKeyConfig";
// The settings functions read a value into a buffer of this many bytes, terminator included.
constexpr size_t kValueBytes = 128;

constexpr char kPageFont[] = "ＭＳ Ｐゴシック";
constexpr int32_t kPageFontPoints = 11;

// KeyboardPageProcedure depends on these styles: as with Win32 list boxes, the list must ask for
// key presses to cause kKeyToItem, and for notifications to report kKillFocus.
constexpr uint32_t kKeyListStyle = kStyleBorder | kStyleTabStop | kStyleNotify | kStyleWantKeys;
constexpr uint32_t kDropDownStyle = kStyleVScroll | kStyleTabStop;

// The KeyBoard page's eight lists, in DIKeyConfig order: left, right, up, down, trigA..trigD.
constexpr int32_t kKeyListOfEntry[8] = {
    kKeyUpListId + 2, kKeyUpListId + 3,    kKeyUpListId,        kKeyUpListId + 1,
    kKeyTrigAListId,  kKeyTrigAListId + 1, kKeyTrigAListId + 2, kKeyTrigAListId + 3};

// Up to count decimal numbers from text, as "%d %d ..." reads them: blanks, an optional sign and
// digits each; the reading stops at the first thing that is not a number. Digits beyond 32 bits
// wrap.
std::vector<uint32_t> ReadNumbers(const std::string& text, size_t count) {
  // May return fewer than count numbers, so callers loop over the result's size. "2 0 x 5" gives
  // {2, 0}, and "3-1" gives two numbers, because no blank is required before a sign.
  std::vector<uint32_t> numbers;
  size_t i = 0;
  while (numbers.size() < count) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // The increment steps over either sign, and only '-' sets the flag. A sign without a digit
    // right behind it, as in "- 5", ends the reading at the next check.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) break;
    uint32_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10u + static_cast<uint32_t>(text[i++] - '0');
    }
    // Unsigned negation turns "-1" into 4294967295, the same 32 bits that FormatNumbers prints as
    // "-1" again.
    numbers.push_back(negative ? 0u - value : value);
  }
  return numbers;
}

// Writes text that ReadNumbers turns back into the same 32-bit values, with one blank between
// numbers and none at the ends.
std::string FormatNumbers(std::initializer_list<uint32_t> numbers) {
  std::string text;
  for (uint32_t n : numbers) {
    if (!text.empty()) text += ' ';
    text += std::to_string(static_cast<int32_t>(n));  // "%d"
  }
  return text;
}

// A key's value as the settings functions give it: "" when missing, cut to the buffer.
std::string ReadValue(const ProfileValues& values, const char* key) {
  std::string text = ProfileString(values, key, "");
  // At most 127 characters remain. Everything SaveDeviceSettings writes fits: eight numbers of up
  // to 11 characters and 7 blanks make 95. A longer text edited by hand may be cut inside a
  // number, which then reads as a different value.
  if (text.size() > kValueBytes - 1) text.resize(kValueBytes - 1);
  return text;
}

// --- list entries that carry a device's GUID ---------------------------------------------------

// Adds an entry; with a guid, the entry's value is a copy of it (0 when no copy can be made).
void AddDeviceEntry(DialogHandle page, int32_t list, const std::string& text, const Guid* guid) {
  // A negative index means the entry was not added, so returning before the allocation leaves no
  // copy without an owner.
  const int32_t index = AddListItem(page, list, text);
  if (index < 0 || guid == nullptr) return;
  // The list owns this copy until CloseDeviceList deletes it. A copy is needed because the
  // joystick page, for one, passes the address of a member of its callback's argument. If the
  // allocation fails, the entry stays visible but acts like one without a GUID.
  Guid* copy = new (std::nothrow) Guid(*guid);
  SetListItemData(page, list, index, reinterpret_cast<uintptr_t>(copy));
}

// The GUID of the selected entry, or nullptr (nothing selected, or an entry without one).
const Guid* SelectedGuid(DialogHandle page, int32_t list) {
  // The returned pointer still belongs to the list and dies in CloseDeviceList, so callers copy
  // the GUID instead of keeping the pointer.
  const int32_t selected = GetListSelection(page, list);
  if (selected < 0) return nullptr;
  return reinterpret_cast<const Guid*>(GetListItemData(page, list, selected));
}

// --- what each page lists ------------------------------------------------------------------------

// One entry of a device list: its text and, for a device, its GUID.
struct DeviceEntry {
  std::string text;
  std::optional<Guid> guid;
};

// "Emulation Only", "HardWare Only", then the display drivers (the primary one without a GUID),
// or the entry that says why there are none.
std::vector<DeviceEntry> VideoDriverEntries() {
  std::vector<DeviceEntry> entries = {{"Emulation Only", {}}, {"HardWare Only", {}}};
  DeviceLibrary library(DeviceLibraryKind::kDisplay);
  if (!library.loaded()) {
    entries.push_back({kFailedDisplayLoadText, {}});
  } else if (EnumDisplayDrivers([&entries](const DisplayDriverInfo& driver) -> uint32_t {
               entries.push_back({driver.description, driver.guid != nullptr
                                                          ? std::optional<Guid>(*driver.guid)
                                                          : std::nullopt});
               return 1;
             }) != DD_OK) {
    entries.push_back({kFailedEnumerateText, {}});
  }
  return entries;
}

// The sound outputs (the primary one without a GUID), or the entry that says why there are none.
std::vector<DeviceEntry> SoundDeviceEntries() {
  std::vector<DeviceEntry> entries;
  DeviceLibrary library(DeviceLibraryKind::kSound);
  if (!library.loaded()) {
    entries.push_back({kFailedSoundLoadText, {}});
  } else if (EnumSoundDevices([&entries](const SoundDeviceInfo& device) -> uint32_t {
               entries.push_back({device.name, device.guid != nullptr
                                                   ? std::optional<Guid>(*device.guid)
                                                   : std::nullopt});
               return 1;
             }) != DS_OK) {
    entries.push_back({kFailedEnumerateText, {}});
  }
  return entries;
}

// The joysticks, or the entry that says why there are none; empty when there is none at all.
std::vector<DeviceEntry> JoystickEntries() {
  std::vector<DeviceEntry> entries;
  DeviceLibrary library(DeviceLibraryKind::kInput);
  DirectInput* input = nullptr;
  if (!library.loaded()) {
    entries.push_back({kFailedInputLoadText, {}});
  } else if (DirectInput::Create(&input) < 0) {
    entries.push_back({kFailedCreateInputText, {}});
  } else {
    if (input->EnumJoysticks([&entries](const JoystickInfo& joystick) -> uint32_t {
          entries.push_back({joystick.name, joystick.instance});
          return DIENUM_CONTINUE;
        }) < 0) {
      entries.push_back({kFailedEnumerateText, {}});
    }
    input->Release();
  }
  return entries;
}

void AddDeviceEntries(DialogHandle page, int32_t list, const std::vector<DeviceEntry>& entries) {
  for (const DeviceEntry& entry : entries)
    AddDeviceEntry(page, list, entry.text, entry.guid ? &*entry.guid : nullptr);
}

// The entry a stored position names, as the page would select it: fallback when there is no
// such entry.
const DeviceEntry* StoredEntry(const std::vector<DeviceEntry>& entries, uint32_t stored,
                               uint32_t fallback) {
  if (stored < entries.size()) return &entries[stored];
  return fallback < entries.size() ? &entries[fallback] : nullptr;
}

// Selects the stored position, or fallback when the list has no such entry.
void SelectStored(DialogHandle page, int32_t list, uint32_t stored, int32_t fallback) {
  const int32_t count = ListItemCount(page, list);
  // Testing count first keeps a negative count from becoming a huge unsigned limit. With three
  // entries, 0 to 2 are accepted; a stored "-1" loads as 4294967295 and takes the fallback.
  if (count > 0 && stored < static_cast<uint32_t>(count)) {
    SetListSelection(page, list, static_cast<int32_t>(stored));
  } else {
    SetListSelection(page, list, fallback);
  }
}

// The page's end: the selected position (fallback when none) is kept, the GUID copies freed,
// the list emptied.
void CloseDeviceList(DialogHandle page, int32_t list, uint32_t* position, uint32_t fallback) {
  // The selection has to be read before the list is emptied below, or the position would be lost.
  const int32_t selected = GetListSelection(page, list);
  *position = selected >= 0 ? static_cast<uint32_t>(selected) : fallback;
  const int32_t count = ListItemCount(page, list);
  for (int32_t i = 0; i < count; ++i) {
    // Entries with data 0 need no test, since deleting a null pointer does nothing. Writing 0
    // afterwards keeps SelectedGuid from finding a freed pointer while the entries still exist.
    delete reinterpret_cast<Guid*>(GetListItemData(page, list, i));
    SetListItemData(page, list, i, 0);
  }
  ResetListItems(page, list);
}

// Shows, hides and labels trigger rows A to D from the sheet's configuration.
void ArrangeTriggerRows(const DeviceSetupConfig* config, DialogHandle page, int32_t firstLabel,
                        int32_t firstList) {
  for (int32_t row = 0; row < 4; ++row) {
    if (config == nullptr) continue;
    const DeviceSetupTriggerRow& trigger = config->triggerRows[row];
    if (trigger.shown != 1) {
      ShowDialogItem(page, firstLabel + row, false);
      ShowDialogItem(page, firstList + row, false);
    } else if (trigger.label != nullptr) {
      SetDialogItemText(page, firstLabel + row, trigger.label);
    }
  }
}

// The test covers the whole range from the Up list to trigger D's list, so an id placed between
// the two groups would count as a key list too.
bool IsKeyList(int32_t id) { return id >= kKeyUpListId && id <= kKeyTrigAListId + 3; }

// The page says when one key is set for two actions or more (the game would give it to the
// first of them only): "X (Up: / SHOT:)" for each such key, among the rows shown.
void SayWhichKeysAreShared(DialogHandle page) {
  std::string shared;
  std::vector<bool> told(8, false);
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t list = kKeyUpListId + i;
    if (told[i] || !IsDialogItemShown(page, list) || ListItemCount(page, list) <= 0) continue;
    const uintptr_t key = GetListItemData(page, list, 0);
    std::string rows = GetDialogItemText(page, list + (kKeyUpLabelId - kKeyUpListId));
    int32_t count = 1;
    for (int32_t j = i + 1; j < 8; ++j) {
      const int32_t other = kKeyUpListId + j;
      if (!IsDialogItemShown(page, other) || ListItemCount(page, other) <= 0 ||
          GetListItemData(page, other, 0) != key) {
        continue;
      }
      told[j] = true;
      rows += " / " + GetDialogItemText(page, other + (kKeyUpLabelId - kKeyUpListId));
      ++count;
    }
    if (count < 2) continue;
    if (!shared.empty()) shared += "、";
    shared += GetListItemText(page, list, 0) + " (" + rows + ")";
  }
  SetDialogItemText(page, kKeySharedId,
                    shared.empty() ? "" : std::string(kKeySharedText) + shared);
}

// Gives a key list its one entry: the key's name with its DirectInput code.
void ShowKey(DialogHandle page, int32_t list, const KeyNameRow& row) {
  // Emptying the list first keeps the new entry at index 0, which is where kApply reads the code
  // back.
  ResetListItems(page, list);
  const int32_t index = AddListItem(page, list, row.name);
  SetListItemData(page, list, index, row.dik);
}

// Labels that no code looks up later use the id -1.
ControlTemplate Label(int32_t id, DialogRect rect, const char* text, uint32_t style = 0) {
  return ControlTemplate{id, ControlKind::kStatic, style, rect, text};
}

DialogTemplate Page(const char* title, int32_t cx, int32_t cy) {
  DialogTemplate t;
  t.title = title;
  t.cx = cx;
  t.cy = cy;
  t.fontFace = kPageFont;
  t.fontPoints = kPageFontPoints;
  return t;
}

}  // namespace

// --- the settings ------------------------------------------------------------------------------

uint32_t LoadDeviceSettings(Devices& devices, const char* section) {
  DeviceSheetChoices& choices = devices.sheet;
  if (section == nullptr) return 0;
  ProfileValues values;
  std::string error;
  // A file that cannot be read counts as none (the game settings report it); the defaults hold.
  if (ReadProfileSection(ProfilePath(), section, &values, &error) == ProfileStatus::kBroken) {
    values.clear();
  }
  const std::string device = ReadValue(values, kDeviceKey);
  if (device.empty()) {
    choices.VideoDeviceIndex = 2;
    choices.SoundDeviceIndex = 0;
    choices.MidiDeviceIndex = 0;
    choices.JoystickIndex = 0;
    choices.DeviceUseJoyStick = 1;
  } else {
    uint32_t* fields[] = {&choices.VideoDeviceIndex, &choices.SoundDeviceIndex,
                          &choices.MidiDeviceIndex, &choices.JoystickIndex,
                          &choices.DeviceUseJoyStick};
    const std::vector<uint32_t> numbers = ReadNumbers(device, 5);
    for (size_t i = 0; i < numbers.size(); ++i) *fields[i] = numbers[i];
  }
  const std::string keys = ReadValue(values, kKeyConfigKey);
  if (!keys.empty()) {
    const std::vector<uint32_t> numbers = ReadNumbers(keys, 8);
    for (size_t i = 0; i < numbers.size(); ++i) devices.input.DIKeyConfig[i] = numbers[i];
  }
  return 1;
}

uint32_t SaveDeviceSettings(const Devices& devices, const char* section) {
  if (section == nullptr) return 0;
  std::string error;
  WriteDeviceSettings(devices, section, &error);  // the sheet's OK says when it fails
  return 1;
}

bool WriteDeviceSettings(const Devices& devices, const char* section, std::string* error) {
  const DeviceSheetChoices& choices = devices.sheet;
  if (section == nullptr) return false;
  const std::string device =
      FormatNumbers({choices.VideoDeviceIndex, choices.SoundDeviceIndex, choices.MidiDeviceIndex,
                     choices.JoystickIndex, choices.DeviceUseJoyStick});
  const std::string keys = FormatNumbers(
      {devices.input.DIKeyConfig[0], devices.input.DIKeyConfig[1], devices.input.DIKeyConfig[2],
       devices.input.DIKeyConfig[3], devices.input.DIKeyConfig[4], devices.input.DIKeyConfig[5],
       devices.input.DIKeyConfig[6], devices.input.DIKeyConfig[7]});
  // A file that cannot be written keeps what it held.
  return WriteProfileKeys(ProfilePath(), section, {{kDeviceKey, device}, {kKeyConfigKey, keys}},
                          error);
}

uint32_t LoadStoredDeviceChoices(Devices& devices, const char* section) {
  if (LoadDeviceSettings(devices, section) == 0) return 0;
  const DeviceSheetChoices& choices = devices.sheet;
  // What each page's OK made of the stored positions. Entry 2 of the video list (the primary
  // driver) and entry 0 of the sound list (the primary output) carry no device: those lists
  // are only asked for when another entry is stored.
  devices.display.VideoDeviceMode = kVideoDeviceDefault;
  if (choices.VideoDeviceIndex == 0) {
    devices.display.VideoDeviceMode = kVideoDeviceEmulation;
  } else if (choices.VideoDeviceIndex == 1) {
    devices.display.VideoDeviceMode = kVideoDeviceHardware;
  } else if (choices.VideoDeviceIndex > 2) {
    const std::vector<DeviceEntry> entries = VideoDriverEntries();
    if (const DeviceEntry* entry = StoredEntry(entries, choices.VideoDeviceIndex, 2);
        entry != nullptr && entry->guid) {
      devices.display.VideoDeviceGuid = *entry->guid;
      devices.display.VideoDeviceMode = kVideoDeviceByGuid;
    }
  }
  devices.sound.SoundDeviceMode = kSoundDeviceDefault;
  if (choices.SoundDeviceIndex > 0) {
    const std::vector<DeviceEntry> entries = SoundDeviceEntries();
    if (const DeviceEntry* entry = StoredEntry(entries, choices.SoundDeviceIndex, 0);
        entry != nullptr && entry->guid) {
      devices.sound.SoundDeviceGuid = *entry->guid;
      devices.sound.SoundDeviceMode = kSoundDeviceByGuid;
    }
  }
  // The joystick matters only when it is to be used; the first one is the default's anyway.
  devices.input.JoystickMode = kJoystickFirst;
  if (choices.DeviceUseJoyStick == 1 && choices.JoystickIndex > 0) {
    const std::vector<DeviceEntry> entries = JoystickEntries();
    if (const DeviceEntry* entry = StoredEntry(entries, choices.JoystickIndex, 0);
        entry != nullptr && entry->guid) {
      devices.input.JoystickGuid = *entry->guid;
      devices.input.JoystickMode = kJoystickByGuid;
    }
  }
  return 1;
}

void ShowSettingsNotSaved(DialogHandle owner, const std::string& why) {
  const std::string text = std::string(kSettingsNotSavedText) + "\n" + why;
  ShowMessageBox(owner, text.c_str(), kSettingsNotSavedCaption, 0);
}

// --- the templates -----------------------------------------------------------------------------

DialogTemplate VideoDevicePageTemplate() {
  DialogTemplate t = Page("Video Device", 184, 143);
  t.controls = {
      Label(-1, {10, 10, 85, 8}, "DirectDraw デバイス"),
      {kVideoDriverListId, ControlKind::kComboBox, kDropDownStyle, {10, 20, 165, 71}, ""},
      Label(kScreenModeLabelId, {10, 40, 45, 8}, "画面モード"),
      {kScreenModeListId,
       ControlKind::kListBox,
       kStyleSorted | kStyleBorder | kStyleVScroll | kStyleTabStop,
       {10, 50, 165, 55},
       ""},
  };
  return t;
}

DialogTemplate SoundDevicePageTemplate() {
  DialogTemplate t = Page("Sound Device", 184, 143);
  t.controls = {
      Label(-1, {10, 10, 80, 8}, "DirectSound デバイス"),
      {kSoundDeviceListId, ControlKind::kComboBox, kDropDownStyle, {10, 20, 165, 75}, ""},
  };
  return t;
}

DialogTemplate KeyboardPageTemplate() {
  DialogTemplate t = Page("KeyBoard", 184, 154);
  t.controls = {
      {-1, ControlKind::kGroupBox, 0, {10, 10, 165, 80}, "Key Config"},
      Label(
          kKeyNoteId, {10, 100, 165, 17},
          "設定する項目をクリックした後、対応するキーを押してください。特殊キーは使用できません。"),
      Label(kKeySharedId, {10, 122, 165, 24}, ""),
      Label(kKeyUpLabelId, {15, 25, 20, 8}, "Up:", kStyleRight),
      Label(kKeyUpLabelId + 1, {15, 40, 20, 8}, "Down:", kStyleRight),
      Label(kKeyUpLabelId + 2, {15, 55, 20, 8}, "Left:", kStyleRight),
      Label(kKeyUpLabelId + 3, {15, 70, 20, 8}, "Right:", kStyleRight),
      Label(kKeyTrigALabelId, {90, 25, 25, 8}, "Trig A:", kStyleRight),
      Label(kKeyTrigALabelId + 1, {90, 40, 25, 8}, "Trig B:", kStyleRight),
      Label(kKeyTrigALabelId + 2, {90, 55, 25, 8}, "Trig C:", kStyleRight),
      Label(kKeyTrigALabelId + 3, {90, 70, 25, 8}, "Trig D:", kStyleRight),
      {kKeyUpListId, ControlKind::kListBox, kKeyListStyle, {40, 25, 45, 10}, ""},
      {kKeyUpListId + 1, ControlKind::kListBox, kKeyListStyle, {40, 40, 45, 10}, ""},
      {kKeyUpListId + 2, ControlKind::kListBox, kKeyListStyle, {40, 55, 45, 10}, ""},
      {kKeyUpListId + 3, ControlKind::kListBox, kKeyListStyle, {40, 70, 45, 10}, ""},
      {kKeyTrigAListId, ControlKind::kListBox, kKeyListStyle, {120, 25, 45, 10}, ""},
      {kKeyTrigAListId + 1, ControlKind::kListBox, kKeyListStyle, {120, 40, 45, 10}, ""},
      {kKeyTrigAListId + 2, ControlKind::kListBox, kKeyListStyle, {120, 55, 45, 10}, ""},
      {kKeyTrigAListId + 3, ControlKind::kListBox, kKeyListStyle, {120, 70, 45, 10}, ""},
  };
  return t;
}

DialogTemplate JoystickPageTemplate() {
  DialogTemplate t = Page("JoyStick", 184, 143);
  t.controls = {
      Label(-1, {10, 10, 115, 8}, "JoyStick デバイス"),
      {kJoystickListId, ControlKind::kComboBox, kDropDownStyle, {10, 20, 165, 75}, ""},
      {kUseJoystickId,
       ControlKind::kCheckBox,
       kStyleTabStop,
       {20, 100, 85, 8},
       "JoyStick を使用する"},
      {-1, ControlKind::kGroupBox, 0, {10, 40, 165, 50}, "JoyStick Button"},
      Label(kJoyTrigALabelId, {15, 55, 25, 8}, "Trig A:", kStyleRight),
      Label(kJoyTrigALabelId + 1, {15, 70, 25, 8}, "Trig B:", kStyleRight),
      Label(kJoyTrigALabelId + 2, {90, 55, 25, 8}, "Trig C:", kStyleRight),
      Label(kJoyTrigALabelId + 3, {90, 70, 25, 8}, "Trig D:", kStyleRight),
      {kJoyTrigAListId, ControlKind::kListBox, kStyleBorder, {45, 55, 45, 10}, ""},
      {kJoyTrigAListId + 1, ControlKind::kListBox, kStyleBorder, {45, 70, 45, 10}, ""},
      {kJoyTrigAListId + 2, ControlKind::kListBox, kStyleBorder, {120, 55, 45, 10}, ""},
      {kJoyTrigAListId + 3, ControlKind::kListBox, kStyleBorder, {120, 70, 45, 10}, ""},
  };
  return t;
}

// --- the pages ---------------------------------------------------------------------------------

intptr_t VideoDevicePageProcedure(const DeviceSheet& sheet, DialogHandle page,
                                  const DialogMessage& message) {
  Devices& devices = *sheet.devices;
  DeviceSheetChoices& choices = devices.sheet;
  switch (message.event) {
    case DialogEvent::kInit: {
      ResetListItems(page, kVideoDriverListId);
      AddDeviceEntries(page, kVideoDriverListId, VideoDriverEntries());
      SelectStored(page, kVideoDriverListId, choices.VideoDeviceIndex, 2);
      // The screen-mode list is never shown.
      ShowDialogItem(page, kScreenModeLabelId, false);
      ShowDialogItem(page, kScreenModeListId, false);
      return 1;
    }
    case DialogEvent::kNotify:
      if (message.notify == SheetNotify::kApply) {
        devices.display.VideoDeviceMode = kVideoDeviceDefault;
        const int32_t selected = GetListSelection(page, kVideoDriverListId);
        if (selected == 0) {
          devices.display.VideoDeviceMode = kVideoDeviceEmulation;
        } else if (selected == 1) {
          devices.display.VideoDeviceMode = kVideoDeviceHardware;
        } else if (const Guid* guid = SelectedGuid(page, kVideoDriverListId)) {
          devices.display.VideoDeviceGuid = *guid;
          devices.display.VideoDeviceMode = kVideoDeviceByGuid;
        }
      }
      return 0;  // OK and Cancel are always allowed
    case DialogEvent::kDestroy:
      CloseDeviceList(page, kVideoDriverListId, &choices.VideoDeviceIndex, 2);
      return 0;
    default:
      return 0;
  }
}

intptr_t SoundDevicePageProcedure(const DeviceSheet& sheet, DialogHandle page,
                                  const DialogMessage& message) {
  Devices& devices = *sheet.devices;
  DeviceSheetChoices& choices = devices.sheet;
  switch (message.event) {
    case DialogEvent::kInit: {
      ResetListItems(page, kSoundDeviceListId);
      AddDeviceEntries(page, kSoundDeviceListId, SoundDeviceEntries());
      SelectStored(page, kSoundDeviceListId, choices.SoundDeviceIndex, 0);
      return 1;
    }
    case DialogEvent::kNotify:
      if (message.notify == SheetNotify::kApply) {
        devices.sound.SoundDeviceMode = kSoundDeviceDefault;
        if (const Guid* guid = SelectedGuid(page, kSoundDeviceListId)) {
          devices.sound.SoundDeviceGuid = *guid;
          devices.sound.SoundDeviceMode = kSoundDeviceByGuid;
        }
      }
      return 0;
    case DialogEvent::kDestroy:
      CloseDeviceList(page, kSoundDeviceListId, &choices.SoundDeviceIndex, 0);
      return 0;
    default:
      return 0;
  }
}

intptr_t KeyboardPageProcedure(const DeviceSheet& sheet, DialogHandle page,
                               const DialogMessage& message) {
  Devices& devices = *sheet.devices;
  switch (message.event) {
    case DialogEvent::kInit:
      if (sheet.config != nullptr && sheet.config->noteText != nullptr)
        SetDialogItemText(page, kKeyNoteId, sheet.config->noteText);
      ArrangeTriggerRows(sheet.config, page, kKeyTrigALabelId, kKeyTrigAListId);
      for (int entry = 0; entry < 8; ++entry) {
        ResetListItems(page, kKeyListOfEntry[entry]);
        // A code that has no row leaves its list empty.
        if (const KeyNameRow* row = FindKeyByDik(devices.input.DIKeyConfig[entry]))
          ShowKey(page, kKeyListOfEntry[entry], *row);
      }
      SayWhichKeysAreShared(page);
      return 1;
    case DialogEvent::kKeyToItem:
      if (IsKeyList(message.id)) {
        // Keys that have no row (the digit 0, punctuation, ...) are ignored.
        if (const KeyNameRow* row = FindKeyByVk(message.key)) {
          ShowKey(page, message.id, *row);
          SetListSelection(page, message.id, -1);
          SayWhichKeysAreShared(page);
        }
      }
      return -2;  // handled: no entry is shown selected
    case DialogEvent::kCommand:
      if (IsKeyList(message.id) && message.notification == Notification::kKillFocus)
        SetListSelection(page, message.id, -1);
      return 1;
    case DialogEvent::kNotify:
      if (message.notify == SheetNotify::kApply) {
        for (int entry = 0; entry < 8; ++entry) {
          const int32_t list = kKeyListOfEntry[entry];
          if (ListItemCount(page, list) > 0)
            devices.input.DIKeyConfig[entry] =
                static_cast<uint32_t>(GetListItemData(page, list, 0));
        }
      }
      return 0;
    default:
      return 0;
  }
}

intptr_t JoystickPageProcedure(const DeviceSheet& sheet, DialogHandle page,
                               const DialogMessage& message) {
  Devices& devices = *sheet.devices;
  DeviceSheetChoices& choices = devices.sheet;
  switch (message.event) {
    case DialogEvent::kInit: {
      ResetListItems(page, kJoystickListId);
      AddDeviceEntries(page, kJoystickListId, JoystickEntries());
      if (ListItemCount(page, kJoystickListId) <= 0) {
        AddDeviceEntry(page, kJoystickListId, kNoJoystickText, nullptr);
        ShowDialogItem(page, kUseJoystickId, false);
        for (int32_t row = 0; row < 4; ++row) {
          ShowDialogItem(page, kJoyTrigAListId + row, false);
          ShowDialogItem(page, kJoyTrigALabelId + row, false);
        }
      } else {
        if (choices.DeviceUseJoyStick == 1) SetDialogItemCheck(page, kUseJoystickId, 1);
        ArrangeTriggerRows(sheet.config, page, kJoyTrigALabelId, kJoyTrigAListId);
        // Triggers A to D are the joystick's buttons 0 to 3; they cannot be changed.
        for (int32_t row = 0; row < 4; ++row) {
          ResetListItems(page, kJoyTrigAListId + row);
          AddListItem(page, kJoyTrigAListId + row, std::to_string(row));
        }
      }
      SelectStored(page, kJoystickListId, choices.JoystickIndex, 0);
      return 1;
    }
    case DialogEvent::kNotify:
      if (message.notify == SheetNotify::kApply) {
        devices.input.JoystickMode = kJoystickFirst;
        choices.DeviceUseJoyStick = 0;
        if (const Guid* guid = SelectedGuid(page, kJoystickListId)) {
          devices.input.JoystickMode = kJoystickByGuid;
          devices.input.JoystickGuid = *guid;
          if (GetDialogItemCheck(page, kUseJoystickId) == 1) choices.DeviceUseJoyStick = 1;
        }
      }
      return 0;
    case DialogEvent::kDestroy:
      CloseDeviceList(page, kJoystickListId, &choices.JoystickIndex, 0);
      return 0;
    default:
      return 0;
  }
}

// --- the sheet ---------------------------------------------------------------------------------

uint32_t DeviceSetup(Devices& devices, DialogHandle parent, ModuleHandle /*instance*/,
                     DeviceSetupConfig* config) {
  if (config == nullptr) return 1;
  // What the pages work on while the sheet is open.
  const DeviceSheet sheet{&devices, config};
  using PageProcedure = intptr_t (*)(const DeviceSheet&, DialogHandle, const DialogMessage&);
  struct PageKind {
    uint32_t bit;
    DialogTemplate (*dialog)();
    PageProcedure procedure;
  };
  const PageKind kinds[] = {
      {kDevicePageVideo, &VideoDevicePageTemplate, &VideoDevicePageProcedure},
      {kDevicePageSound, &SoundDevicePageTemplate, &SoundDevicePageProcedure},
      {kDevicePageKeyboard, &KeyboardPageTemplate, &KeyboardPageProcedure},
      {kDevicePageJoystick, &JoystickPageTemplate, &JoystickPageProcedure},
  };
  std::vector<PropertyPage> pages;
  for (const PageKind& kind : kinds) {
    if ((config->pageMask & kind.bit) == 0) continue;
    const PageProcedure procedure = kind.procedure;
    pages.push_back({kind.dialog(),
                     [&sheet, procedure](DialogHandle page, const DialogMessage& message) {
                       return procedure(sheet, page, message);
                     },
                     0});
  }
  devices.sheet.DeviceUseJoyStick = config->useJoyStick;
  LoadDeviceSettings(devices, config->iniSection);
  const DeviceSheetChoices opened = devices.sheet;
  if (RunPropertySheet("Device Setup", pages, parent) == 1) {
    // OK: what the pages applied and the positions they stored are kept for the next run.
    std::string error;
    if (config->iniSection != nullptr && !WriteDeviceSettings(devices, config->iniSection, &error))
      ShowSettingsNotSaved(parent, error);
  } else {
    // Cancel writes nothing and keeps nothing: a cancelled choice must not come back next time.
    devices.sheet = opened;
  }
  config->useJoyStick = devices.sheet.DeviceUseJoyStick;
  return 1;
}

}  // namespace sorumedo
