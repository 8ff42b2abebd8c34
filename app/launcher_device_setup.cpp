// The launcher's "環境設定": the device setup sheet with every page, triggers A and B labelled
// for the battle (A keeps the facing, B fires), C and D hidden, the game's own section of the
// settings file, and the joystick flag carried in and out of the AppSettings it is handed.
#include "app/launcher.h"
#include "app/settings.h"
#include "base/state.h"
#include "dxctrl/device_setup.h"
#include "dxctrl/devices.h"

namespace sorumedo {

void RunLauncherDeviceSetup(AppSettingsRecord& AppSettings, DialogHandle owner) {
  DeviceSetupConfig config{};
  config.pageMask = kDevicePageVideo | kDevicePageSound | kDevicePageKeyboard | kDevicePageJoystick;
  config.triggerRows[0] = {1, "LOCK:"};
  config.triggerRows[1] = {1, "SHOT:"};
  config.triggerRows[2] = {0, nullptr};
  config.triggerRows[3] = {0, nullptr};
  config.noteText = nullptr;
  config.iniSection = kSettingsSection;
  ModuleHandle instance = nullptr;
  {
    MatchLock locked = GameLock();
    config.useJoyStick = AppSettings.UseJoyStick;
    instance = AppSettings.instance;
  }
  DeviceSetup(TheDevices(), owner, instance, &config);
  MatchLock locked = GameLock();
  AppSettings.UseJoyStick = config.useJoyStick;
}

}  // namespace sorumedo
