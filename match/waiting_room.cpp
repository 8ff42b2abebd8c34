// The waiting-room picture of the entry scene.
#include "match/waiting_room.h"

#include <cstdio>

#include "base/maps.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/surfaces.h"
#include "net/session.h"
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/text_renderer.h"

namespace sorumedo {
namespace {

constexpr int32_t kPreviewX = 192;  // world corner of the fixed map view
constexpr int32_t kPreviewY = 160;
constexpr int32_t kRowTop = 48;
constexpr int32_t kRowHeight = 32;
constexpr int32_t kIconX = 16;
constexpr int32_t kTextX = 64;
constexpr int32_t kCharacterCount = 15;

// Banners of the letter sheet.
constexpr Rect kChooseBanner{0, 0, 360, 32};    // choose your character and the map
constexpr Rect kReadyBanner{192, 64, 384, 96};  // everyone is ready
constexpr Rect kWaitBanner{0, 32, 384, 64};     // wait until everyone has decided

void DrawSlotRow(const Match& match, DisplayDevices& display, int slot) {
  const NetPlayerRecord& net = match.NetPlayerTable[slot];
  const int32_t y = kRowTop + kRowHeight * slot;
  char line[kSessionNameBytes + 8];
  std::snprintf(line, sizeof(line), net.entered == 1 ? "OK:%s" : "   %s",
                net.name != nullptr ? net.name : "");
  DrawShadowText(display, kTextX, y, line, display.GameFont());
  // The character facing down. A character number that no sheet row holds has no icon.
  if (net.character < static_cast<uint32_t>(kCharacterCount)) {
    const int32_t c = static_cast<int32_t>(net.character);
    SheetBlit(display, kIconX, y, display.CharacterSurface, Rect{64, 32 * c, 96, 32 * c + 32}, true,
              "Src");
  }
}

bool EveryoneEntered(const Match& match) {
  for (const NetPlayerRecord& net : match.NetPlayerTable) {
    if (net.playerId != 0 && net.entered != 1) return false;
  }
  return true;
}

}  // namespace

void SetWaitingRoomSessionName(Match& match, const char* name) {
  CopyTextInto(match.waitingRoomSessionName, name != nullptr ? name : "");
}

const char* WaitingRoomSessionName(const Match& match) { return match.waitingRoomSessionName; }

void DrawWaitingRoom(DisplayDevices& display, const Match& match, bool host) {
  DrawMapPreview(display, MapTilesOf(match.mapNo).data(), kPreviewX, kPreviewY);
  DrawShadowText(display, 16, 16, match.waitingRoomSessionName, display.GameFont());
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (match.NetPlayerTable[slot].playerId != 0) DrawSlotRow(match, display, slot);
  }
  DrawPhaseBanner(display, match);
  if (match.NetPlayerTable[0].entered == 0) {
    SheetBlit(display, 4, 400, display.LetterSurface, kChooseBanner, true, "Src");
  } else if (EveryoneEntered(match)) {
    SheetBlit(display, 4, 400, display.LetterSurface, kReadyBanner, true, "Src");
    if (host) DrawAsciiText(display, 4, 432, "It starts when a space key is pushed.");
  } else {
    SheetBlit(display, 4, 400, display.LetterSurface, kWaitBanner, true, "Src");
  }
  PresentFrame(display);
}

}  // namespace sorumedo
