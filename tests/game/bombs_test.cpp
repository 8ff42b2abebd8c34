/*
 * Checks shots, hits, explosions and the battle's end by calling the stages of a step one at a
 * time on a hand-made world. Fly puts a shot in a slot of the table; MoveShots, ShotsAgainstMap,
 * TestHits and the frame advances change it in place, and the test then reads the tables, the map
 * and the recorders. A shot's x and y are its corner, with the centre 16 pixels in, and directions
 * and facings run 0 up, 1 right, 2 down, 3 left. An explosion begins at state 9 with its timer at
 * 4. Cases share one world, so each puts back what it depends on.
 */
#include "game/bombs.h"

#include <gtest/gtest.h>

#include "battle_fixture.h"
#include "game/movement.h"
#include "match/messages.h"

namespace sorumedo::testing {
namespace {

TEST(ShotTileEffect, FollowsTheTileTable) {
  using E = ShotEffect;
  // Indexed by tile code: 1 and 8 are broken by a shot, 3, 4, 5 and 19 stop it and stay whole, and
  // the rest let it by.
  const E expected[] = {E::kPass, E::kDestroy, E::kPass, E::kStop, E::kStop, E::kStop, E::kPass,
                        E::kPass, E::kDestroy, E::kPass, E::kPass, E::kPass, E::kPass, E::kPass,
                        E::kPass, E::kPass,    E::kPass, E::kPass, E::kPass, E::kStop};
  for (uint32_t code = 0; code < 20; ++code) {
    EXPECT_EQ(ShotTileEffect(code), expected[code]) << "code " << code;
  }
  // The first code past the table, a larger one and the largest there is: they pass, and must not
  // be used as an index.
  for (uint32_t code : {20u, 255u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ShotTileEffect(code), E::kPass) << code;
  }
}

TEST(Damage, ByTheAngleOfTheHit) {
  // Rows are the victim's facing, columns the shot's direction. Equal values are a hit from
  // behind, 48; opposite ones, two apart, a hit in the face, 16; a quarter turn either way is the
  // side, 32. So facing 1 and direction 3 give 16.
  const int32_t table[4][4] = {
      {48, 32, 16, 32}, {32, 48, 32, 16}, {16, 32, 48, 32}, {32, 16, 32, 48}};
  for (int32_t facing = 0; facing < 4; ++facing) {
    for (int32_t direction = 0; direction < 4; ++direction) {
      EXPECT_EQ(Damage(facing, direction), table[facing][direction])
          << "facing " << facing << " direction " << direction;
    }
  }
  // Either value outside 0 to 3, or both, gives the 32 of a side hit.
  for (auto [facing, direction] : {std::pair{-1, 0}, {4, 0}, {0, -1}, {2, 4}, {99, 99}}) {
    EXPECT_EQ(Damage(facing, direction), 32) << facing << "," << direction;
  }
}

using ShotTest = BattleTest;

struct FlightCase {
  const char* name;
  int32_t x, y, direction;
  int stepsFlying;  // steps after which it still flies
  int32_t lastX, lastY;
};

// A shot flies on while it is within -32..1024 and vanishes on the step beyond.
const FlightCase kFlights[] = {
    {"up from y 0", 480, 0, 0, 8, 480, -32},
    {"right from x 992", 992, 480, 1, 8, 1024, 480},
    {"down from y 992", 480, 992, 2, 8, 480, 1024},
    {"left from x 0", 0, 480, 3, 8, -32, 480},
};

TEST_F(ShotTest, FliesFourPixelsAStepAndVanishesBeyondTheWorld) {
  for (const FlightCase& c : kFlights) {
    SCOPED_TRACE(c.name);
    Fly(3, c.x, c.y, c.direction);
    // Eight steps of 4 take y from 0 to -32, the last place still allowed. The ninth makes it -36
    // and frees the slot at once.
    for (int i = 0; i < c.stepsFlying; ++i) MoveShots(*GameLock());
    EXPECT_EQ(GameLock()->BombTable[3].state, kStateAlive);
    EXPECT_EQ(GameLock()->BombTable[3].x, c.lastX);
    EXPECT_EQ(GameLock()->BombTable[3].y, c.lastY);
    MoveShots(*GameLock());
    EXPECT_EQ(GameLock()->BombTable[3].state, kStateFree);  // no explosion
    // A free slot is no explosion: advancing the frames must leave it free and not count on below
    // it.
    AdvanceShotFrames(*GameLock());
    EXPECT_EQ(GameLock()->BombTable[3].state, kStateFree);
  }
  EXPECT_TRUE(sounds.empty());
}

TEST_F(ShotTest, ScreenPositionFollowsTheLocalView) {
  PlaceInPlay(0, 900, 100);  // screen (516, 100)
  // Has to come before MoveShots, which places the shots by the view set here. Near the right edge
  // the view stops at x 384, so the player is drawn at 900 - 384 = 516 and not in the middle.
  ClampAndView(*GameLock());
  Fly(2, 700, 300, 1);
  // Its screen x comes out at -334, left of the picture: a shot is placed whether or not it can be
  // seen.
  GameLock()->BombTable[5] =
      BombRecord{4, 50, 60, 0, 0, 0, 0, 2};  // exploding: not moved, still placed
  MoveShots(*GameLock());
  EXPECT_EQ(GameLock()->BombTable[2].x, 704);
  EXPECT_EQ(GameLock()->BombTable[2].screenX, 704 - 384);
  EXPECT_EQ(GameLock()->BombTable[2].screenY, 300);
  EXPECT_EQ(GameLock()->BombTable[5].x, 50);
  EXPECT_EQ(GameLock()->BombTable[5].screenX, 50 - 384);
  EXPECT_EQ(GameLock()->BombTable[5].screenY, 60);
}

struct TileCase {
  uint32_t code;
  bool explodes;
  uint32_t after;
};

// Two codes change when hit, 1 to 2 and 8 to 9; four others stop the shot and stay as they are.
// Code 25 lies beyond the effect table and passes.
const TileCase kTileCases[] = {
    {1, true, 2},  // tree -> stump
    {8, true, 9},  // hut -> burnt remains
    {3, true, 3},    {4, true, 4},    {5, true, 5},    {19, true, 19},  {0, false, 0},
    {2, false, 2},   {6, false, 6},   {7, false, 7},   {9, false, 9},   {15, false, 15},
    {16, false, 16}, {17, false, 17}, {18, false, 18}, {25, false, 25},
};

TEST_F(ShotTest, TheTileUnderTheCentreActsOnTheShot) {
  for (const TileCase& c : kTileCases) {
    SCOPED_TRACE(c.code);
    sounds.clear();
    SetTile(10, 7, c.code);
    // Centre (10 * 32 + 1, 7 * 32 + 31): just inside the tile's corner.
    Fly(4, 10 * 32 + 1 - 16, 7 * 32 + 31 - 16, 2);
    // The shot's corner (305, 239) is in column 9 and its centre (321, 255) in column 10, so a
    // test by the corner would miss the tile.
    ShotsAgainstMap(*GameLock());
    EXPECT_EQ(Tile(10, 7), c.after);
    if (c.explodes) {
      EXPECT_EQ(GameLock()->BombTable[4].state, 9);
      // Still full: the map test starts the explosion, and AdvanceShotFrames, not called here,
      // counts it down.
      EXPECT_EQ(GameLock()->BombTable[4].frameTimer, 4);
      EXPECT_EQ(sounds, std::vector<uint32_t>{kShotSoundId});
    } else {
      EXPECT_EQ(GameLock()->BombTable[4].state, kStateAlive);
      EXPECT_TRUE(sounds.empty());
    }
  }
}

TEST_F(ShotTest, ABrokenTreeLetsTheNextShotThrough) {
  SetTile(10, 3, 1);
  Fly(0, 320, 480, 0);  // up along column 10
  int steps = 0;
  // The centre starts at y 496 and loses 4 a step, so it first falls below 128 after 93 steps, at
  // 124. The bound of 200 ends the loop should nothing stop the shot.
  while (GameLock()->BombTable[0].state == kStateAlive && steps < 200) {
    MoveShots(*GameLock());
    ShotsAgainstMap(*GameLock());
    ++steps;
  }
  EXPECT_EQ(Tile(10, 3), 2u);
  EXPECT_EQ(GameLock()->BombTable[0].y + 16, 124);  // the first centre in row 3 (96..127)

  // Overwrites the exploding record in slot 0. Over the stump the shot flies on and is gone on
  // step 129, at y -36, well inside the 200.
  Fly(0, 320, 480, 0);
  for (int i = 0; i < 200 && GameLock()->BombTable[0].state == kStateAlive; ++i) {
    MoveShots(*GameLock());
    ShotsAgainstMap(*GameLock());
  }
  EXPECT_EQ(GameLock()->BombTable[0].state, kStateFree);  // left the world instead
}

// Finishing a shot's flight at once ends it where the steps of the battle would have: at the
// first tree or hut (broken), stump or stone (whole), or beyond the world; the rest of the map
// and shots that do not fly are left alone, and no hit is tested on the way.
TEST_F(ShotTest, AFinishedFlightEndsWhereTheStepsWouldHaveEndedIt) {
  const struct {
    const char* name;
    uint32_t first, second;  // tiles in column 10, rows 6 and 3, on the way up
    uint32_t firstAfter, secondAfter;
    uint32_t state;  // of the shot afterwards
  } kCases[] = {
      {"a tree breaks", kTileTree, kTileHut, kTileBurntTree, kTileHut, kStateAlive - 1},
      {"a hut breaks", kTileHut, kTileTree, kTileBurntHut, kTileTree, kStateAlive - 1},
      {"a stump stops it", kTileStump, kTileTree, kTileStump, kTileTree, kStateAlive - 1},
      {"a burnt tree lets it through", kTileBurntTree, kTileTree, kTileBurntTree, kTileBurntTree,
       kStateAlive - 1},
      {"open ground: it leaves the world", kTileGrass, kTileGrass, kTileGrass, kTileGrass,
       kStateFree},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::memset(GameLock()->battle.MapGrid, 0, kMapCells * sizeof(uint32_t));
    SetTile(10, 6, c.first);
    SetTile(10, 3, c.second);
    PlaceInPlay(0, 320, 350);  // in the way: not hit, its program judges that
    Fly(1, 320, 480, 0);       // up along column 10
    // Row 6 is nearer the start than row 3, so its tile is met first. A tree, hut or stump there
    // leaves the second tile untouched, while a burnt tree lets the shot reach and break the tree
    // behind it.
    FinishShotFlight(*GameLock(), 1);
    EXPECT_EQ(Tile(10, 6), c.firstAfter);
    EXPECT_EQ(Tile(10, 3), c.secondAfter);
    // kStateAlive - 1 is the first frame of an explosion; a shot that leaves the world is freed
    // without one.
    EXPECT_EQ(GameLock()->BombTable[1].state, c.state);
    EXPECT_EQ(GameLock()->PlayerTable[0].life, kStartLife);
  }
  // A shot that no longer flies is left as it is.
  SetTile(10, 6, kTileTree);
  Fly(1, 320, 480, 0);
  // In mid-explosion, with a new tree on its old path: neither the tree nor its y may change.
  GameLock()->BombTable[1].state = 5;
  FinishShotFlight(*GameLock(), 1);
  EXPECT_EQ(Tile(10, 6), kTileTree);
  EXPECT_EQ(GameLock()->BombTable[1].y, 480);
  // Covers the five flights above too: finishing a shot sends no message and reports no battle
  // end.
  EXPECT_TRUE(asked.Empty());
}

TEST_F(ShotTest, OnlyFlyingShotsMeetTheMapAndOffMapCentresPass) {
  SetTile(0, 0, 1);
  // Over the same tree as the shot in slot 3, but one that already explodes is passed over.
  GameLock()->BombTable[1] = BombRecord{9, 0, 0, 0, 0, 0, 0, 4};  // exploding over a tree
  // Centre x 1040 / 32 is 32, one past the last column. Used as an index into the grid it would
  // read the first cell of the next row.
  Fly(2, 1024, 0, 1);                                 // centre column 32: off the map
  // Integer division rounds toward zero, so centres from -31 to -1 count as row 0 and not as row
  // -1. A shot just above the map still meets its top row.
  Fly(3, 0, -20, 0);  // centre y -4 truncates to row 0: the tree in (0, 0)
  ShotsAgainstMap(*GameLock());
  EXPECT_EQ(GameLock()->BombTable[1].state, 9);
  EXPECT_EQ(GameLock()->BombTable[1].frameTimer, 4);
  EXPECT_EQ(GameLock()->BombTable[2].state, kStateAlive);
  EXPECT_EQ(GameLock()->BombTable[3].state, 9);
  EXPECT_EQ(Tile(0, 0), 2u);
}

TEST_F(ShotTest, AnExplosionLastsThirtySixSteps) {
  GameLock()->BombTable[6] = BombRecord{9, 0, 0, 0, 0, 0, 0, 4};
  GameLock()->PlayerTable[3].state = 9;
  GameLock()->PlayerTable[3].frameTimer = 4;
  Fly(1, 100, 100, 1);
  // Nine states of four steps each, the same for shots and players: step 4 brings the state to 8,
  // step 35 still shows 1, and step 36 reaches 0, which frees the slot.
  for (int step = 1; step <= 36; ++step) {
    AdvanceShotFrames(*GameLock());
    AdvancePlayerFrames(*GameLock());
    const int32_t expected = step == 36 ? 0 : 9 - step / 4;
    ASSERT_EQ(GameLock()->BombTable[6].state, expected) << "step " << step;
    ASSERT_EQ(GameLock()->PlayerTable[3].state, expected) << "step " << step;
  }
  EXPECT_EQ(GameLock()->BombTable[1].state,
            kStateAlive);  // flying shots and live players keep state
  EXPECT_EQ(GameLock()->PlayerTable[0].state, kStateAlive);
  EXPECT_EQ(GameLock()->BombTable[1].frameTimer, 0);
  EXPECT_EQ(GameLock()->PlayerTable[0].frameTimer, 0);
}

using HitTest = BattleTest;

TEST_F(HitTest, ShotMeetsShotOnlyStrictlyInsideTheBox) {
  struct Case {
    int32_t dx, dy;  // other shot's box relative to the local shot's box
    bool clash;
  };
  // Shots clash when they are less than 16 pixels apart on both axes: 15 clashes, 16 does not, and
  // (15, 15) does.
  const Case cases[] = {{0, 0, true},  {-16, 0, false}, {-15, 0, true},
                        {15, 0, true}, {16, 0, false},  {0, -16, false},
                        {0, 15, true}, {15, 15, true},  {0, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
    sounds.clear();
    asked = {};
    // Around 400 the other shot's centre stays outside the local body at 480 in every case, so no
    // hit on the player mixes with the clash.
    Fly(0, 400, 400, 1);
    Fly(1, 400 + c.dx, 400 + c.dy, 3);
    TestHits(*GameLock());
    EXPECT_EQ(GameLock()->BombTable[0].state, c.clash ? 9 : kStateAlive);
    EXPECT_EQ(GameLock()->BombTable[1].state, c.clash ? 9 : kStateAlive);
    // One sound for the pair, not one for each shot.
    EXPECT_EQ(sounds.size(), c.clash ? 1u : 0u);
  }
}

TEST_F(HitTest, OnlyTheFirstClashingShotCountsAndExplodingOnesAreIgnored) {
  GameLock()->NetPlayerTable[2].playerId = 603;
  GameLock()->NetPlayerTable[4].playerId = 604;
  Fly(0, 400, 400, 1);
  GameLock()->BombTable[1] = BombRecord{9, 400, 400, 0, 0, 0, 0, 4};  // exploding: no clash
  // Five pixels off on both axes and earlier in the table than slot 4, so it takes the clash. The
  // local shot then explodes, and slot 4 flies on although it lies exactly on top. The message
  // goes to slot 2's owner alone.
  Fly(2, 405, 405, 3);
  Fly(4, 400, 400, 3);
  TestHits(*GameLock());
  EXPECT_EQ(GameLock()->BombTable[0].state, 9);
  EXPECT_EQ(GameLock()->BombTable[2].state, 9);
  EXPECT_EQ(GameLock()->BombTable[2].frameTimer, 4);
  EXPECT_EQ(GameLock()->BombTable[4].state, kStateAlive);
  EXPECT_EQ(GameLock()->BombTable[1].frameTimer, 4);
  EXPECT_EQ(asked.clashes, std::vector<uint32_t>{603});
}

TEST_F(HitTest, AShotHitsOnlyWithItsCentreStrictlyInsideTheBody) {
  struct Case {
    int32_t centreX, centreY;  // relative to the body's corner
    bool hit;
  };
  // The body is 32 by 32 and its border does not count: centres from 1 to 31 hit, 0 and 32 miss,
  // on either axis.
  const Case cases[] = {{0, 16, false}, {1, 16, true},  {31, 16, true}, {32, 16, false},
                        {16, 0, false}, {16, 1, true},  {16, 31, true}, {16, 32, false},
                        {1, 1, true},   {31, 31, true}, {-5, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.centreX << "," << c.centreY);
    PlaceInPlay(0, 480, 480);
    // Fly takes the corner, hence the 16 taken off the wanted centre.
    Fly(1, 480 + c.centreX - 16, 480 + c.centreY - 16, 1);
    TestHits(*GameLock());
    // The shot travels right and the victim looks down: a side hit, 32.
    EXPECT_EQ(GameLock()->PlayerTable[0].life, c.hit ? 100 - 32 : 100);
    EXPECT_EQ(GameLock()->BombTable[1].state, c.hit ? 9 : kStateAlive);
  }
}

TEST_F(HitTest, ACleanHitIsToldAndShown) {
  GameLock()->PlayerTable[0].facing = 0;
  Fly(1, 480, 480, 0);  // travels the way the victim faces: from behind
  TestHits(*GameLock());
  EXPECT_EQ(GameLock()->PlayerTable[0].life, 52);
  EXPECT_EQ(GameLock()->PlayerTable[0].state, kStateAlive);
  EXPECT_EQ(GameLock()->BombTable[1].state, 9);
  EXPECT_EQ(GameLock()->BombTable[1].frameTimer, 4);
  EXPECT_STREQ(GameLock()->chatLine, "alice : Clean HIT!");
  // The timer loses one a step, so the line stays for about three seconds.
  EXPECT_EQ(GameLock()->chatLineTimer, 180u);
  EXPECT_EQ(sounds, std::vector<uint32_t>{kShotSoundId});
  EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);
  const auto& hits = asked.cleanHits;
  // The message goes to the shooter, whose id is that of the shot's slot, while the name in the
  // chat line is the victim's.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], kRemoteId);
}

struct LifeCase {
  const char* name;
  std::vector<int32_t> directions;  // victim faces up (0)
  int32_t life;
  bool destroyed;
};

// With facing 0, direction 0 takes 48, directions 1 and 3 take 32 and direction 2 takes 16. The
// first case adds up to 128, and life stops at 0. Three side hits or six in the face take 96 and
// leave 4, which a seventh in the face uses up.
const LifeCase kLifeCases[] = {
    {"two from behind and one from the side", {0, 0, 1}, 0, true},
    {"three from the side", {1, 3, 1}, 4, false},
    {"six in the face", {2, 2, 2, 2, 2, 2}, 4, false},
    {"seven in the face", {2, 2, 2, 2, 2, 2, 2}, 0, true},
};

TEST_F(HitTest, LifeFallsByTheDamageOfEachHit) {
  for (const LifeCase& c : kLifeCases) {
    SCOPED_TRACE(c.name);
    PlaceInPlay(0, 480, 480);
    GameLock()->PlayerTable[0].facing = 0;
    // A case that destroys the player ends the battle, as slot 1 alone is left in play, so the
    // scene is put back.
    GameLock()->SceneCode = kSceneBattle;
    for (int32_t direction : c.directions) {
      // The hit before left this slot exploding, and an exploding shot does not hit; Fly makes it
      // a flying one again.
      Fly(1, 480, 480, direction);
      TestHits(*GameLock());
    }
    EXPECT_EQ(GameLock()->PlayerTable[0].life, c.life);
    EXPECT_EQ(GameLock()->PlayerTable[0].state, c.destroyed ? 9 : kStateAlive);
  }
}

TEST_F(HitTest, TheLastHitDestroysAndEndsTheBattle) {
  // The end check counts a slot only if it has an id, so slot 3 needs one as well as a living
  // player. Two others then remain when the local player falls.
  GameLock()->NetPlayerTable[3].playerId = 603;
  PlaceInPlay(3, 10, 10);
  GameLock()->PlayerTable[0].life = 10;
  GameLock()->PlayerTable[0].facing = 1;
  Fly(3, 480, 480, 3);  // in the face: 16
  TestHits(*GameLock());
  EXPECT_EQ(GameLock()->PlayerTable[0].life, 0);  // never below 0
  EXPECT_EQ(GameLock()->PlayerTable[0].state, 9);
  EXPECT_EQ(GameLock()->PlayerTable[0].frameTimer, 4);
  EXPECT_EQ(GameLock()->battle.killerSlot, 3);
  EXPECT_STREQ(GameLock()->chatLine, "alice : CRASHED!");
  EXPECT_EQ(GameLock()->chatLineTimer, 180u);
  // The bomb sound is played in place of the shot sound, not after it.
  EXPECT_EQ(sounds, std::vector<uint32_t>{kBombSoundId});
  const auto& crashes = asked.crashes;
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0], 603u);
  // Slots 1 and 3 are still in play: the battle goes on.
  EXPECT_EQ(GameLock()->SceneCode, kSceneBattle);

  // When only one other participant is left, the check moves to the results.
  PlaceInPlay(0, 480, 480);
  GameLock()->PlayerTable[0].life = 10;
  // Out of play, so that slot 1 is the only one left once the local player falls.
  GameLock()->PlayerTable[3].state = 0;
  // PlaceInPlay turned the victim to face down again, so this is a side hit: 32 against a life of
  // 10.
  Fly(1, 480, 480, 3);
  TestHits(*GameLock());
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  EXPECT_EQ(GameLock()->battle.killerSlot, 1);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
  // One in all: the first destruction left the battle running and reported nothing.
  EXPECT_EQ(asked.battleEnds, 1);
}

TEST_F(HitTest, SeveralShotsHitInOneStep) {
  GameLock()->NetPlayerTable[2].playerId = 602;
  GameLock()->NetPlayerTable[5].playerId = 605;
  GameLock()->PlayerTable[0].facing = 0;
  Fly(1, 470, 470, 1);  // side: 32
  Fly(2, 480, 490, 2);  // face: 16
  Fly(5, 490, 480, 0);  // behind: 48
  TestHits(*GameLock());
  // The 96 points leave 4, so the player outlives all three and each is told as a clean hit.
  EXPECT_EQ(GameLock()->PlayerTable[0].life, 100 - 32 - 16 - 48);
  for (int slot : {1, 2, 5}) EXPECT_EQ(GameLock()->BombTable[slot].state, 9) << slot;
  EXPECT_EQ(asked.cleanHits.size(), 3u);
  EXPECT_EQ(sounds.size(), 3u);

  // A hit that destroys does not stop the loop (the local state is looked at once, before
  // it): a later shot in the same step still explodes and is told as the last one.
  PlaceInPlay(0, 480, 480);
  GameLock()->PlayerTable[0].life = 20;
  GameLock()->PlayerTable[0].facing = 0;
  asked = {};
  Fly(1, 480, 480, 1);
  Fly(2, 480, 480, 1);
  TestHits(*GameLock());
  EXPECT_EQ(GameLock()->BombTable[1].state, 9);
  EXPECT_EQ(GameLock()->BombTable[2].state, 9);
  EXPECT_EQ(GameLock()->PlayerTable[0].life, 0);
  EXPECT_EQ(GameLock()->PlayerTable[0].state, 9);
  EXPECT_EQ(GameLock()->battle.killerSlot, 2);
  // Both shots count as crashes: the first takes life from 20 to 0, and the second finds it at 0
  // already. The later one also takes over killerSlot.
  EXPECT_EQ(asked.crashes.size(), 2u);
}

TEST_F(HitTest, NoHitsUnlessTheLocalPlayerIsInPlay) {
  // Out of play, then the first and the last state of an explosion: hits on the player are tested
  // only while it is alive.
  for (int32_t state : {0, 9, 1}) {
    GameLock()->PlayerTable[0].state = state;
    Fly(1, 480, 480, 0);
    TestHits(*GameLock());
    EXPECT_EQ(GameLock()->PlayerTable[0].life, 100) << state;
    EXPECT_EQ(GameLock()->BombTable[1].state, kStateAlive) << state;
  }
  // Exploding shots do not hit either.
  GameLock()->PlayerTable[0].state = kStateAlive;
  GameLock()->BombTable[1] = BombRecord{9, 480, 480, 0, 0, 0, 0, 4};
  TestHits(*GameLock());
  EXPECT_EQ(GameLock()->PlayerTable[0].life, 100);
  // The local player's own shot never hits it.
  Fly(0, 480, 480, 0);
  // Slot 1 still holds its explosion, so this shot has nothing to clash with either.
  TestHits(*GameLock());
  EXPECT_EQ(GameLock()->PlayerTable[0].life, 100);
}

TEST_F(HitTest, ALocalPlayerWithoutANameIsShownWithAnEmptyOne) {
  FreeText(GameLock()->NetPlayerTable[0].name);
  Fly(1, 480, 480, 1);
  TestHits(*GameLock());
  // A missing name is taken as empty text, so the message is still built and begins with its
  // separator.
  EXPECT_STREQ(GameLock()->chatLine, " : Clean HIT!");
}

using GameEndTest = BattleTest;

TEST_F(GameEndTest, NothingInTheEntryScene) {
  GameLock()->PlayerTable[1].state = 0;
  // One player in play would end a battle, but in the entry scene the check leaves the scene and
  // the phase alone and reports nothing.
  GameLock()->SceneCode = kSceneEntry;
  GameEndCheck(*GameLock());
  EXPECT_EQ(GameLock()->SceneCode, kSceneEntry);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseBattle);
  EXPECT_TRUE(asked.Empty());
}

TEST_F(GameEndTest, CountsOnlyFilledSlotsInPlay) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can capture nothing. They reach the world
    // through GameLock and through PlaceInPlay, which is static.
    void (*arrange)();
    bool ends;
  };
  // The battle goes on while at least two slots have both an id and a living player. The local
  // slot counts like the others, and with nobody left the battle ends as well.
  const Case cases[] = {
      {"two in play", [] {}, false},
      {"remote destroyed", [] { GameLock()->PlayerTable[1].state = 5; }, true},
      {"local out of play", [] { GameLock()->PlayerTable[0].state = 0; }, true},
      {"nobody in play",
       [] { GameLock()->PlayerTable[0].state = GameLock()->PlayerTable[1].state = 0; }, true},
      {"an empty slot in play does not count",
       [] {
         GameLock()->PlayerTable[1].state = 0;
         PlaceInPlay(6, 0, 0);  // playerId 0
       },
       true},
      {"a third participant keeps it going",
       [] {
         GameLock()->PlayerTable[1].state = 0;
         GameLock()->NetPlayerTable[7].playerId = 999;
         PlaceInPlay(7, 0, 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceInPlay(0, 480, 480);
    PlaceInPlay(1, 200, 200);
    // Undoes what a case may have put in slots 6 and 7, which the two calls above do not touch. A
    // living player in slot 7 with its id would count as a participant.
    GameLock()->PlayerTable[6] = GameLock()->PlayerTable[7] = PlayerRecord{};
    GameLock()->NetPlayerTable[7].playerId = 0;
    GameLock()->SceneCode = kSceneBattle;
    GameLock()->GroupData.phase = kPhaseBattle;
    asked = {};
    c.arrange();
    GameEndCheck(*GameLock());
    EXPECT_EQ(GameLock()->SceneCode, c.ends ? kSceneResults : kSceneBattle);
    EXPECT_EQ(GameLock()->GroupData.phase, c.ends ? kPhaseNoBattle : kPhaseBattle);
    EXPECT_EQ(asked.battleEnds, c.ends ? 1 : 0) << "the end is reported once, by the shell";
  }
}

TEST_F(GameEndTest, BothEndsOfTheLastHitReachTheResults) {
  // The victim's program: its own player is destroyed by the last shot.
  GameLock()->PlayerTable[0].life = 16;
  GameLock()->PlayerTable[0].facing = 0;
  // A hit in the face takes 16 from a life of 16: reaching exactly 0 already destroys.
  Fly(1, 480, 480, 2);
  TestHits(*GameLock());
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
  // The survivor's program learns of it from the network, marks the victim and checks.
  GameLock()->SceneCode = kSceneBattle;
  // The local player is whole again, as this half plays the survivor; the victim is now slot 1, in
  // the first state of its explosion.
  PlaceInPlay(0, 480, 480);
  GameLock()->PlayerTable[1].state = 9;
  // Called by hand, since no shot hits here; in the first half TestHits got to the check by
  // itself.
  GameEndCheck(*GameLock());
  EXPECT_EQ(GameLock()->SceneCode, kSceneResults);
}

}  // namespace
}  // namespace sorumedo::testing
