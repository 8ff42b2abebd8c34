// Shots: their flight, what the map does to them, hits on the local player with damage by
// angle, the explosion and destruction animations, and the check that ends a battle.
#pragma once

#include <cstdint>

#include "base/maps.h"  // ShotEffect
#include "base/state.h"

namespace sorumedo {

constexpr int32_t kShotSpeed = 4;       // pixels per step
constexpr int32_t kShotMinCoord = -32;  // a flying shot beyond -32..1024 vanishes
constexpr int32_t kShotMaxCoord = kWorldSize;

// What the tile under a shot's centre does to it: trees and huts are destroyed, stumps,
// boulders, rocks and stone blocks stop it, everything else lets it fly on.
ShotEffect ShotTileEffect(uint32_t tile);

// Damage of a hit: 48 from behind, 16 in the face, 32 from the side or for any value outside
// 0..3.
int32_t Damage(int32_t facing, int32_t direction);

// The battle step runs these in this order. Every program simulates every shot; hits are
// tested only against the local player (slot 0).
void MoveShots(Match& match);
void ShotsAgainstMap(Match& match);
void TestHits(Match& match);
void AdvanceShotFrames(Match& match);
void AdvancePlayerFrames(Match& match);

// Flies the shot of a slot, if it is still flying, to its end against the map at once: the
// trees and huts in its way break as they would have. A shooter fires its next shot only after
// the last one ended, so when the next one arrives while the last still flies here (it came
// late), the last one's flight is finished first. No hits are tested on the way: whether it hit
// a player was for that player's program to see.
void FinishShotFlight(Match& match, int slot);

// When at most one participant is still in play (and no entry scene runs): on the program that
// decides (the host), marks the group's battle as over in the group data and moves to the
// results scene; on any other, tells the host with BattleEnd and stays, until the host's group
// data ends the battle there too. Safe from either thread: the match is only had with its lock.
void GameEndCheck(Match& match);

}  // namespace sorumedo
