// The display objects' start values.
#include "dxctrl/surfaces.h"

#include <utility>

namespace sorumedo {

void DisplayDevices::Reset() {
  // The fade observer is a hook, not state: whoever set it takes it away.
  FadeObserver observer = std::move(fadeObserver);
  *this = DisplayDevices{};
  fadeObserver = std::move(observer);
}

}  // namespace sorumedo
