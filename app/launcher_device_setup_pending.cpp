// The launcher's "環境設定" until the device setup sheet lands: nothing opens.
#include "app/launcher.h"

namespace sorumedo {

void RunLauncherDeviceSetup(DialogHandle) {}

}  // namespace sorumedo
