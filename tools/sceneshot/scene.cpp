/*
 * Turns a scene description into the game's own global state, lets the game's renderers draw from
 * it, and saves the resulting back surface as a PNG. OpenDisplay has to come first, then one of
 * the two drawing functions, then WritePicture, and CloseDisplay last. The drawing functions start
 * by clearing the player, shot and slot tables and check their input while filling them, before
 * any renderer runs. Errors travel back as text, with an empty string for success. The name and
 * chat texts live in this file's static storage, because the game state refers to them by pointer.
 */
#include "scene.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/error_log.h"
#include "base/game_shell.h"
#include "base/maps.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "game/movement.h"
#include "match/waiting_room.h"
#include "net/session_context.h"
#include "platform/display/surface.h"
#include "png_writer.h"
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/sprite_renderer.h"
#include "render/text_renderer.h"

namespace sceneshot {

using namespace sorumedo;

namespace {

// GameLock()->chatLine points here from OpenDisplay until CloseDisplay resets it.
char chatBuffer[kChatLineSize];
// Owns the characters that the name pointers in NetPlayerTable refer to. It must keep its size,
// since growing it could move the strings and leave those pointers dangling.
std::vector<std::string> slotNames(kSlotCount);

// Assigning a string may move its characters, so the pointer is taken again after each assignment.
// Callers must have checked the slot range.
void SetName(int slot, const std::string& name) {
  slotNames[slot] = name;
  GameLock()->NetPlayerTable[slot].name = slotNames[slot].data();
}

// Empties the tables for a new picture. A cleared slot has playerId 0, which DrawBattle reads as
// unoccupied, and no longer points into slotNames.
void ClearTables() {
  std::memset(GameLock()->PlayerTable, 0, sizeof(GameLock()->PlayerTable));
  std::memset(GameLock()->BombTable, 0, sizeof(GameLock()->BombTable));
  for (NetPlayerRecord& slot : GameLock()->NetPlayerTable) slot = NetPlayerRecord{};
  GameLock()->chatLineTimer = 0;
  chatBuffer[0] = 0;
}

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

}  // namespace

std::string OpenDisplay(AppSettingsRecord& AppSettings) {
  // Full screen at 8 bits: the back surface holds palette indices, as the game draws them, and
  // GDI text finds black and white in the game palette the primary surface shares with it.
  AppSettings.ScreenMode = kScreenModeFull;
  AppSettings.inactive = 0;
  AppSettings.colorDepth = 8;
  // The first failure report of the set-up says why it failed.
  struct FirstFailure : GameShell {
    std::string text;
    void ErrorReported(const char* message, uint32_t) override {
      // Later reports are dropped, and the text is copied so that it outlives the message pointer.
      if (text.empty()) text = message;
    }
  };
  const auto failures = std::make_shared<FirstFailure>();
  uint32_t ready;
  {
    // The inner block limits the watch to the display set-up. The failure text stays readable
    // afterwards because this function holds its own shared pointer.
    ScopedGameShell watch(failures);
    ready = TheDevices().display.SetupDisplay(&AppSettings);
  }
  const std::string failure = failures->text;
  if (ready == 0) return "cannot set up the software display: " + failure;
  // A missing font is only a warning: the picture is still drawn, without its texts.
  if (MakeGameFont(&AppSettings) == 0) {
    std::fprintf(stderr, "sceneshot: no Mincho font; texts left out\n");
  }
  GameLock()->chatLine = chatBuffer;
  if (!GameLock()->battle.AllocateMapGrid()) return "out of memory";
  return {};
}

// Clears the pointers into this file's storage and frees the map grid before the display is shut
// down. The back surface must have been saved by then.
void CloseDisplay() {
  ClearTables();
  GameLock()->chatLine = nullptr;
  GameLock()->battle.FreeMapGrid();
  TheDevices().display.ShutdownDisplay();
}

// Each check returns before the first draw call, so a rejected scene leaves no partly drawn
// picture.
std::string DrawBattle(const BattleScene& scene) {
  if (!InRange(scene.map, 0, kMapCount - 1)) return "map must be 0..14";
  ClearTables();
  LoadMap(GameLock()->battle, scene.map);

  std::vector<PlayerSpec> players = scene.players;
  if (players.empty()) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const StartPosition start = StartPositionsOf(scene.map)[slot];
      // Start positions count tiles of 32 pixels, so column 5, row 3 becomes world pixel (160,
      // 96).
      players.push_back({slot, 32 * start.column, 32 * start.row, 2, slot, kStateAlive});
    }
  }
  for (const PlayerSpec& p : players) {
    if (!InRange(p.slot, 0, kSlotCount - 1)) return "player slot must be 0..7";
    if (!InRange(p.facing, 0, 3)) return "facing must be 0..3";
    if (!InRange(p.character, 0, 14)) return "character must be 0..14";
    if (!InRange(p.state, 0, 10)) return "player state must be 0..10";
    PlayerRecord& record = GameLock()->PlayerTable[p.slot];
    // The values are matched to the members by position, so a change in the member order of
    // PlayerRecord must be followed here. If a slot is given twice, the later entry replaces the
    // earlier one.
    record = PlayerRecord{p.state,    p.character, p.x,      p.y,         0, 0,
                          kStartLife, kStartLife,  p.facing, kFrameSteps, 0};
    // Ids are the slot plus one, so that slot 0 does not get the id 0 that marks an empty slot.
    GameLock()->NetPlayerTable[p.slot].playerId = static_cast<uint32_t>(p.slot + 1);
    GameLock()->NetPlayerTable[p.slot].character = static_cast<uint32_t>(p.character);
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (GameLock()->NetPlayerTable[slot].playerId == 0) continue;
    const bool named = slot < static_cast<int>(scene.names.size()) && !scene.names[slot].empty();
    SetName(slot, named ? scene.names[slot] : "Player " + std::to_string(slot + 1));
  }
  // Has to follow the player loop, which would otherwise overwrite the state and life set here for
  // slot 0.
  if (scene.killer >= 0) {
    if (!InRange(scene.killer, 0, kSlotCount - 1)) return "killer slot must be 0..7";
    GameLock()->PlayerTable[0].state = kStateFree;
    GameLock()->PlayerTable[0].life = 0;
    GameLock()->battle.killerSlot = scene.killer;
  } else {
    GameLock()->battle.killerSlot = 0;
  }
  // With a killer the gauge shows 0 and the requested life is ignored.
  GameLock()->PlayerTable[0].shownLife = scene.killer >= 0 ? 0 : scene.shownLife;
  if (!InRange(GameLock()->PlayerTable[0].shownLife, 0, 100)) return "life must be 0..100";

  // Screen positions as a battle step leaves them.
  ClampAndView(*GameLock());
  const PlayerRecord& local = GameLock()->PlayerTable[0];
  for (const ShotSpec& s : scene.shots) {
    if (!InRange(s.slot, 0, kSlotCount - 1)) return "shot slot must be 0..7";
    if (!InRange(s.direction, 0, 3)) return "direction must be 0..3";
    if (!InRange(s.character, 0, 14)) return "character must be 0..14";
    if (!InRange(s.state, 1, 10)) return "shot state must be 1..10";
    // The distance between the local player's screen and world positions is applied to the shot,
    // which is why ClampAndView must have run. With the player at world x 500 and screen x 320, a
    // shot at world x 564 lands at screen x 384.
    GameLock()->BombTable[s.slot] = BombRecord{s.state,
                                               s.x,
                                               s.y,
                                               local.screenX - local.x + s.x,
                                               local.screenY - local.y + s.y,
                                               s.character,
                                               s.direction,
                                               kFrameSteps};
  }
  if (!scene.chat.empty()) {
    // The "%s" format keeps percent signs in the text literal, and text longer than the buffer is
    // cut.
    std::snprintf(GameLock()->chatLine, kChatLineSize, "%s", scene.chat.c_str());
    GameLock()->chatLineTimer = kChatLineSteps;
  }
  GameLock()->GroupData.phase = scene.phase;

  // The battle picture, in the battle frame's order.
  DrawMap(TheDevices().display, GameLock()->battle.MapGrid, local.x - 320, local.y - 224);
  // Drawn after the map so that shots and characters lie on top of the ground; the gauge, chat
  // line and observer panel follow.
  DrawShots(TheDevices().display, *GameLock());
  DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
  DrawLifeGage(TheDevices().display, *GameLock());
  DrawChatLine(TheDevices().display, *GameLock());
  DrawObserverPanel(TheDevices().display, *GameLock());
  return {};
}

std::string DrawWaitingRoomScene(const WaitingRoomScene& scene) {
  if (!InRange(scene.map, 0, kMapCount - 1)) return "map must be 0..14";
  ClearTables();
  for (const SlotSpec& s : scene.slots) {
    if (!InRange(s.slot, 0, kSlotCount - 1)) return "slot must be 0..7";
    // The character is unsigned here, so only the upper limit needs a check.
    if (s.character > 14) return "character must be 0..14";
    GameLock()->NetPlayerTable[s.slot].playerId = static_cast<uint32_t>(s.slot + 1);
    GameLock()->NetPlayerTable[s.slot].character = s.character;
    GameLock()->NetPlayerTable[s.slot].entered = s.entered ? 1 : 0;
    SetName(s.slot, s.name);
  }
  for (const LinkSpec& l : scene.links) {
    if (!InRange(l.slot, 0, kSlotCount - 1)) return "slot must be 0..7";
    // Carries the same slot-plus-one id as the slot's entry in NetPlayerTable.
    GameLock()->waitingRoomLinks[l.slot] = {static_cast<uint32_t>(l.slot + 1), l.link};
  }
  GameLock()->GroupData.phase = scene.phase;
  GameLock()->mapNo = scene.map;
  SetWaitingRoomSessionName(*GameLock(), scene.session.c_str());
  // The entry scene's own picture (it ends by presenting, which sceneshot has no screen for).
  DrawWaitingRoom(TheDevices().display, *GameLock(), scene.host);
  return {};
}

std::string WritePicture(const std::string& path) {
  Rgb palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i] = {TheDevices().display.GamePalette[i].red,
                  TheDevices().display.GamePalette[i].green,
                  TheDevices().display.GamePalette[i].blue};
  }
  // The pixels are palette indices, so the colours go along separately. Rows are pitch bytes
  // apart, which may be more than the 640 that are written.
  return WriteIndexedPng(path, TheDevices().display.BackSurface->Row(0), 640, 480,
                         TheDevices().display.BackSurface->pitch(), palette);
}

}  // namespace sceneshot
