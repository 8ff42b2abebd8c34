// The surface restore until the sprite-sheet loader exists: nothing to reload yet.
#include "render/display_frame.h"

namespace sorumedo {

uint32_t RestoreGraphics() { return 1; }

}  // namespace sorumedo
