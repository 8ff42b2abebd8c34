// Text on the battle and waiting screens: sprite-font lines, GDI text with a shadow, the chat
// line, the phase banners and the observer panel.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "dxctrl/surfaces.h"

namespace sorumedo {

void DrawAsciiText(DisplayDevices& display, int32_t x, int32_t y, const char* text);
void DrawShadowText(DisplayDevices& display, int32_t x, int32_t y, const char* text,
                    FontHandle font);
void DrawChatLine(DisplayDevices& display, const Match& match);
void DrawPhaseBanner(DisplayDevices& display, const Match& match);
void DrawObserverPanel(DisplayDevices& display, const Match& match);

}  // namespace sorumedo
