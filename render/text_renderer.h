// Text on the battle and waiting screens: sprite-font lines, GDI text with a shadow, the chat
// line, the phase banners and the observer panel.
#pragma once

#include <cstdint>

#include "base/state.h"

namespace sorumedo {

void DrawAsciiText(int32_t x, int32_t y, const char* text);
void DrawShadowText(int32_t x, int32_t y, const char* text, FontHandle font);
void DrawChatLine();
void DrawPhaseBanner();
void DrawObserverPanel();

}  // namespace sorumedo
