// What sceneshot draws: one battle picture or the waiting room, described by plain values and
// composed with the game's own renderers onto an 8-bit back surface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/state.h"

namespace sceneshot {

struct PlayerSpec {
  int slot;
  int32_t x, y;  // world position of the body's top-left corner
  int32_t facing;
  int32_t character;
  int32_t state;  // 10 in play, 9..1 exploding, 0 out of play
};

struct ShotSpec {
  int slot;
  int32_t x, y;  // world position
  int32_t direction;
  int32_t character;
  int32_t state;  // 10 flying, 9..1 exploding
};

struct SlotSpec {
  int slot;
  std::string name;
  uint32_t character;
  bool entered;
};

struct BattleScene {
  int map = 0;
  std::vector<PlayerSpec> players;  // empty: all eight on the map's start positions
  std::vector<ShotSpec> shots;
  std::vector<std::string> names;  // per slot; empty entries get "Player N"
  int32_t shownLife = 100;
  std::string chat;  // empty: no chat line
  int killer = -1;   // >= 0: slot 0 is out of play, blown up by this slot
  uint8_t phase = 40;
};

struct LinkSpec {
  int slot;
  sorumedo::PlayerLink link;
};

struct WaitingRoomScene {
  int map = 0;
  std::string session = "Sorumedo";
  std::vector<SlotSpec> slots;
  std::vector<LinkSpec> links;  // the link column of those slots
  bool host = false;
  uint8_t phase = 70;
};

// Sets up the display objects and loads the sprite sheets; an error text on failure.
std::string OpenDisplay(sorumedo::AppSettingsRecord& settings);
void CloseDisplay();

// Compose onto the back surface; an error text when the description is out of range.
std::string DrawBattle(const BattleScene& scene);
std::string DrawWaitingRoomScene(const WaitingRoomScene& scene);

// Writes the back surface through the game palette.
std::string WritePicture(const std::string& path);

}  // namespace sceneshot
