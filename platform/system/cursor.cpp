/*
 * Switches SDL's cursor; while SDL video is not up it just echoes the request.
 */
#include "platform/system/cursor.h"

#include <SDL.h>

namespace sorumedo {

bool ShowCursor(bool show) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return show;
  return SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE) == SDL_ENABLE;
}

}  // namespace sorumedo
