// Window operations until the window layer lands: nothing to destroy yet.
#include "platform/system/window.h"

namespace sorumedo {

void DestroyWindow(WindowHandle) {}

}  // namespace sorumedo
