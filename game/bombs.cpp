#include "game/bombs.h"

#include <memory>

#include "base/game_shell.h"

namespace sorumedo {
namespace {

constexpr int32_t kExplodeState = 9;
constexpr int32_t kHitBox = 32;

// A shot starts its explosion (or a player its destruction) on frame 9.
template <typename Record>
void StartExplosion(Record& record) {
  record.state = kExplodeState;
  record.frameTimer = kFrameSteps;
}

// True when the centre of a shot lies strictly inside the 32 x 32 box from (x, y).
bool CentreInside(const BombRecord& shot, int32_t x, int32_t y) {
  // With x = 100 the centre must lie in 101..131, so shot.x in 85..115 counts; merely touching the
  // edge does not.
  const int32_t cx = shot.x + 16;
  const int32_t cy = shot.y + 16;
  return x < cx && cx < x + kHitBox && y < cy && cy < y + kHitBox;
}

const char* LocalName(const Match& match) {
  const char* name = match.NetPlayerTable[0].name;
  return name != nullptr ? name : "";
}

// Each state from 9 down to 1 lasts kFrameSteps calls, so a whole animation takes 9 * kFrameSteps
// calls and stops at 0, which the range test then skips.
template <typename Record>
void AdvanceFrames(Record* table) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    Record& record = table[slot];
    if (record.state < 1 || record.state > kExplodeState) continue;
    record.frameTimer -= 1;
    if (record.frameTimer < 1) {
      record.frameTimer = kFrameSteps;
      record.state -= 1;
    }
  }
}

}  // namespace

ShotEffect ShotTileEffect(uint32_t tile) {
  const TileKind* kind = TileKindOf(tile);
  return kind != nullptr ? kind->shot : ShotEffect::kPass;
}

int32_t Damage(int32_t facing, int32_t direction) {
  if (facing < 0 || facing > 3 || direction < 0 || direction > 3) return 32;
  if (facing == direction) return 48;            // travels the way the victim faces: the back
  // Facing 1 against direction 3 gives (1 + 2) % 4 = 3, so 16; direction 0 or 2 falls through to
  // 32.
  if ((facing + 2) % 4 == direction) return 16;  // travels against it: the face
  return 32;
}

// One step of a flying shot: 4 pixels along its direction; beyond the world it vanishes.
void MoveFlyingShot(BombRecord& shot) {
  switch (shot.direction) {
    case 0:
      shot.y -= kShotSpeed;
      break;
    case 1:
      shot.x += kShotSpeed;
      break;
    case 2:
      shot.y += kShotSpeed;
      break;
    case 3:
      shot.x -= kShotSpeed;
      break;
    default:
      break;
  }
  if (shot.x < kShotMinCoord || shot.x > kShotMaxCoord) shot.state = kStateFree;
  if (shot.y < kShotMinCoord || shot.y > kShotMaxCoord) shot.state = kStateFree;
}

// The tile under a flying shot's centre acts on it; true when the shot burst there.
bool FlyingShotAgainstMap(Battle& battle, BombRecord& shot) {
  const int32_t column = (shot.x + 16) / kTileSize;
  const int32_t row = (shot.y + 16) / kTileSize;
  if (column < 0 || column >= kMapColumns || row < 0 || row >= kMapRows) return false;
  if (battle.MapGrid == nullptr) return false;
  uint32_t& tile = battle.MapGrid[row * kMapColumns + column];
  const ShotEffect effect = ShotTileEffect(tile);
  if (effect == ShotEffect::kPass) return false;
  if (effect == ShotEffect::kDestroy) tile = kTileTable[tile].destroyedInto;
  StartExplosion(shot);
  return true;
}

void MoveShots(Match& match) {
  const PlayerRecord& local = match.PlayerTable[0];
  for (int slot = 0; slot < kSlotCount; ++slot) {
    BombRecord& shot = match.BombTable[slot];
    if (shot.state == kStateFree) continue;
    if (shot.state == kStateAlive) MoveFlyingShot(shot);
    shot.screenX = local.screenX - local.x + shot.x;
    shot.screenY = local.screenY - local.y + shot.y;
  }
}

void ShotsAgainstMap(Match& match) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    BombRecord& shot = match.BombTable[slot];
    if (shot.state == kStateAlive && FlyingShotAgainstMap(match.battle, shot))
      CurrentShell()->ShotSound();
  }
}

void FinishShotFlight(Match& match, int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  BombRecord& shot = match.BombTable[slot];
  // A shot meets a tile that stops it or leaves the world within this many steps.
  constexpr int kLongestFlight = (kShotMaxCoord - kShotMinCoord) / kShotSpeed + 2;
  for (int step = 0; step < kLongestFlight && shot.state == kStateAlive; ++step) {
    MoveFlyingShot(shot);
    if (shot.state == kStateAlive) FlyingShotAgainstMap(match.battle, shot);
  }
}

void TestHits(Match& match) {
  BombRecord& ownShot = match.BombTable[0];
  if (ownShot.state == kStateAlive) {
    for (int slot = 1; slot < kSlotCount; ++slot) {
      BombRecord& other = match.BombTable[slot];
      if (other.state <= kExplodeState) continue;
      if (!CentreInside(other, ownShot.x, ownShot.y)) continue;
      CurrentShell()->SendBombClash(match.NetPlayerTable[slot].playerId);
      StartExplosion(ownShot);
      StartExplosion(other);
      CurrentShell()->ShotSound();
      break;
    }
  }

  PlayerRecord& local = match.PlayerTable[0];
  if (local.state != kStateAlive) return;
  for (int slot = 1; slot < kSlotCount; ++slot) {
    BombRecord& shot = match.BombTable[slot];
    if (shot.state <= kExplodeState) continue;
    if (!CentreInside(shot, local.x, local.y)) continue;
    StartExplosion(shot);
    local.life -= Damage(local.facing, shot.direction);
    const uint32_t shooter = match.NetPlayerTable[slot].playerId;
    if (local.life <= 0) {
      CurrentShell()->SendCrashed(shooter);
      match.PostChatLine("%s : CRASHED!", LocalName(match));
      match.battle.killerSlot = slot;
      local.life = 0;
      StartExplosion(local);
      CurrentShell()->BombSound();
      GameEndCheck(match);
    } else {
      CurrentShell()->SendCleanHit(shooter);
      match.PostChatLine("%s : Clean HIT!", LocalName(match));
      CurrentShell()->ShotSound();
    }
  }
}

void AdvanceShotFrames(Match& match) { AdvanceFrames(match.BombTable); }

void AdvancePlayerFrames(Match& match) { AdvanceFrames(match.PlayerTable); }

void GameEndCheck(Match& match) {
  if (match.SceneCode == kSceneEntry) return;
  int inPlay = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (match.NetPlayerTable[slot].playerId != 0 && match.PlayerTable[slot].state == kStateAlive)
      ++inPlay;
  }
  if (inPlay > 1) return;

  // The host ends the battle for everybody with its group data. Anybody else only tells the
  // host, which looks at its own table: a member that told programs different things must not
  // end the battle on some of them and not on the others.
  const std::shared_ptr<GameShell> shell = CurrentShell();
  if (!shell->DecidesBattleEnd()) {
    shell->ReportBattleEnd();
    return;
  }
  match.GroupData.phase = kPhaseNoBattle;
  shell->ReportBattleEnd();
  // The others are told; a program already quitting goes on quitting.
  if (!QuitUnderWay(match.SceneCode)) match.SceneCode = kSceneResults;
}

}  // namespace sorumedo
