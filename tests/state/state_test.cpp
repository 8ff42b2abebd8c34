/*
 * Exercises the shared match state: its random numbers, start values, chat line, text copies and
 * lock. The tests work on the one match that GameLock() hands out, and no fixture resets it
 * between them. A test therefore sets the seed or allocates the buffers it needs before using
 * them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "base/state.h"

namespace sorumedo {
namespace {

TEST(Random, FollowsTheLinearCongruentialSequence) {
  GameLock()->battle.SeedRandom(1);
  // One draw from seed 1 stores 1 * 1103515245 + 12345 = 1103527590, which still fits in 32 bits.
  EXPECT_EQ(GameLock()->battle.Random(4), 2u);
  EXPECT_EQ(GameLock()->battle.randomSeed, 1u * 1103515245u + 12345u);
  // The seed wraps in 32 bits and the result is always below n.
  GameLock()->battle.SeedRandom(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(GameLock()->battle.Random(4), 4u);
}

TEST(GameState, StartValues) {
  ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
  ASSERT_TRUE(GameLock()->AllocateChatLine());
  GameLock()->PostChatLine("%s : ADD PLAYER", "someone");
  GameLock()->NetPlayerTable[3].playerId = 7;
  // A heap copy, since InitGameState frees the name before the slot is emptied.
  GameLock()->NetPlayerTable[3].name = CopyText("seven");
  GameLock()->BombTable[2].state = kStateAlive;
  GameLock()->InitGameState();

  EXPECT_EQ(GameLock()->SceneCode, kSceneStartUp);
  EXPECT_EQ(GameLock()->GroupData.mapNo, 0);
  EXPECT_EQ(GameLock()->GroupData.phase, kPhaseNoBattle);
  EXPECT_EQ(GameLock()->battle.PlayerData.character, 0);
  EXPECT_EQ(GameLock()->battle.PlayerData.entered, 0);
  EXPECT_EQ(GameLock()->battle.lastPosition.x, -1);
  for (const BombRecord& b : GameLock()->BombTable) EXPECT_EQ(b.state, 0);
  for (const NetPlayerRecord& n : GameLock()->NetPlayerTable) {
    EXPECT_EQ(n.playerId, 0u);
    EXPECT_EQ(n.name, nullptr);
  }
  // ASSERT stops at the first bad cell instead of reporting each one.
  for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(GameLock()->battle.MapGrid[i], 0u);
}

TEST(GameState, ChatLineIsCutToItsBuffer) {
  ASSERT_TRUE(GameLock()->AllocateChatLine());
  std::string longName(2000, 'n');
  // The full text would be 2000 + 11 characters; the last byte of the buffer is kept for the
  // terminator.
  GameLock()->PostChatLine("%s : CRASHED!", longName.c_str());
  EXPECT_EQ(std::strlen(GameLock()->chatLine), static_cast<size_t>(kChatLineSize - 1));
  EXPECT_EQ(GameLock()->chatLineTimer, kChatLineSteps);
}

TEST(GameState, CopyTextMakesAPrivateCopyOneByteLonger) {
  char source[] = "player";
  char* copy = CopyText(source);
  ASSERT_NE(copy, nullptr);
  source[0] = 'X';
  EXPECT_STREQ(copy, "player");
  FreeText(copy);
  EXPECT_EQ(copy, nullptr);
  // Null yields an allocated empty string, which must be freed too.
  char* empty = CopyText(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  FreeText(empty);
}

TEST(GameLock, IsReentrantOnOneThreadAndExclusiveAcrossThreads) {
  MatchLock outer = GameLock();
  {
    MatchLock inner = GameLock();  // a handler running GameEndCheck takes it again
    EXPECT_EQ(&*inner, &*outer) << "one match, whichever handle gives it";
  }
  bool taken = true;
  // Tried from another thread, because this one would simply get the lock again. The join makes
  // reading the result safe.
  std::thread other([&] { taken = TryGameLock().owns_lock(); });
  other.join();
  EXPECT_FALSE(taken);
  outer.unlock();
  std::thread after([&] { taken = TryGameLock().owns_lock(); });
  after.join();
  EXPECT_TRUE(taken) << "the lock is let go with the handle";
}

}  // namespace
}  // namespace sorumedo
