// Drawing until the display layer exists: every call is accepted and draws nothing.
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/sprite_renderer.h"
#include "render/text_renderer.h"

namespace sorumedo {

void PresentFrame() {}
uint32_t RestoreGraphics() { return 1; }
void DrawMap(const uint32_t*, int32_t, int32_t) {}
void DrawMapPreview(const uint8_t*, int32_t, int32_t) {}
void DrawShots() {}
void DrawCharacters(const PlayerRecord*) {}
void DrawLifeGage() {}
void DrawAsciiText(int32_t, int32_t, const char*) {}
void DrawShadowText(int32_t, int32_t, const char*, FontHandle) {}
void DrawChatLine() {}
void DrawPhaseBanner() {}
void DrawObserverPanel() {}

}  // namespace sorumedo
