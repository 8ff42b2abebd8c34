// The waiting-room picture of the entry scene.
#include "match/waiting_room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/maps.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/surfaces.h"
#include "net/session.h"
#include "platform/display/gdi.h"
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
// The link column ends where the session name would at the right (16 from the edge); a name
// ends at least kColumnGap before the column's text begins, cut with "…" where it would not.
constexpr int32_t kColumnRight = 624;
constexpr int32_t kColumnGap = 16;
constexpr int32_t kLongestRoundTripMs = 9999;
constexpr char kEllipsis[] = "…";

// Banners of the letter sheet.
constexpr Rect kChooseBanner{0, 0, 360, 32};    // choose your character and the map
constexpr Rect kReadyBanner{192, 64, 384, 96};  // everyone is ready
constexpr Rect kWaitBanner{0, 32, 384, 64};     // wait until everyone has decided

// Width in pixels of the first `count` bytes of text in the game font (0 when it cannot say).
int32_t TextWidth(DisplayDevices& display, const char* text, size_t count) {
  if (display.BackSurface == nullptr) return 0;
  DeviceContext* dc = nullptr;
  if (display.BackSurface->GetDC(&dc) != DD_OK || dc == nullptr) return 0;
  const FontObject previous = SelectObject(dc, static_cast<FontObject>(display.GameFont()));
  int32_t width = 0;
  GetTextExtentPoint32A(dc, text, static_cast<int32_t>(count), &width, nullptr);
  SelectObject(dc, previous);
  display.BackSurface->ReleaseDC(dc);
  return width;
}

// The text cut at a whole character, with "…", so that it is at most `limit` pixels wide.
std::string CutToWidth(DisplayDevices& display, const std::string& text, int32_t limit) {
  if (TextWidth(display, text.data(), text.size()) <= limit) return text;
  // Where each character starts; the longest run of whole characters that fits with the
  // ellipsis is searched by halves (the width grows with every character taken).
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  size_t fits = 0, over = starts.size();  // characters: fits fit, over do not
  while (over - fits > 1) {
    const size_t mid = (fits + over) / 2;
    const std::string tried = text.substr(0, starts[mid]) + kEllipsis;
    if (TextWidth(display, tried.data(), tried.size()) <= limit) {
      fits = mid;
    } else {
      over = mid;
    }
  }
  return text.substr(0, fits < starts.size() ? starts[fits] : text.size()) + kEllipsis;
}

const SlotLinkRecord* LinkOf(const Match& match, int slot) {
  const SlotLinkRecord& record = match.waitingRoomLinks[slot];
  const uint32_t id = match.NetPlayerTable[slot].playerId;
  return id != 0 && record.playerId == id ? &record : nullptr;
}

void DrawSlotRow(const Match& match, DisplayDevices& display, int slot) {
  const NetPlayerRecord& net = match.NetPlayerTable[slot];
  const int32_t y = kRowTop + kRowHeight * slot;
  std::string line = net.entered == 1 ? "OK:" : "   ";
  line += net.name != nullptr ? net.name : "";
  const SlotLinkRecord* record = LinkOf(match, slot);
  const std::string column = record != nullptr ? WaitingRoomLinkText(record->link) : "";
  if (!column.empty()) {
    const int32_t left = kColumnRight - TextWidth(display, column.data(), column.size());
    DrawShadowText(display, left, y, column.c_str(), display.GameFont());
    line = CutToWidth(display, line, left - kColumnGap - kTextX);
  }
  DrawShadowText(display, kTextX, y, line.c_str(), display.GameFont());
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

std::string WaitingRoomLinkText(const PlayerLink& link) {
  const char* word = nullptr;
  switch (link.type) {
    case PlayerLinkType::kNone:
      return std::string();
    case PlayerLinkType::kUnknown:
      if (link.roundTripMs < 0) return "接続中";
      break;
    case PlayerLinkType::kDirect:
      word = "直接";
      break;
    case PlayerLinkType::kMapped:
      word = "ポート開放";
      break;
    case PlayerLinkType::kPunched:
      word = "ホールパンチ";
      break;
    case PlayerLinkType::kRelayed:
      word = "中継";
      break;
  }
  std::string text = word != nullptr ? word : "";
  if (link.roundTripMs >= 0) {
    if (!text.empty()) text += ' ';
    text += std::to_string(std::min(link.roundTripMs, kLongestRoundTripMs)) + " ms";
  }
  return text;
}

void RefreshWaitingRoomLinks(Match& match, IDirectPlay4A* session, uint32_t now) {
  bool changed = false;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    changed |= match.waitingRoomLinks[slot].playerId != match.NetPlayerTable[slot].playerId;
  }
  // Unsigned: right across the clock's wrap.
  if (match.waitingRoomLinksAsked && !changed &&
      now - match.waitingRoomLinksAt < kWaitingRoomLinkRefreshMs) {
    return;
  }
  match.waitingRoomLinksAsked = true;
  match.waitingRoomLinksAt = now;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    SlotLinkRecord& record = match.waitingRoomLinks[slot];
    record = SlotLinkRecord{};
    record.playerId = match.NetPlayerTable[slot].playerId;
    // A player the session does not know (any more), or a session that says nothing of links:
    // the row shows no column.
    if (record.playerId == 0 || session == nullptr ||
        !session->GetPlayerLink(record.playerId, &record.link)) {
      record.link = PlayerLink{};
    }
  }
}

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
