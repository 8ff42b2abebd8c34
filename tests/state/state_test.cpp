#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "base/state.h"

namespace sorumedo {
namespace {

TEST(Random, FollowsTheLinearCongruentialSequence) {
  SeedRandom(1);
  EXPECT_EQ(Random(4), 2u);
  EXPECT_EQ(randomSeed, 1u * 1103515245u + 12345u);
  // The seed wraps in 32 bits and the result is always below n.
  SeedRandom(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(Random(4), 4u);
}

TEST(GameState, StartValues) {
  ASSERT_TRUE(AllocateMapGrid());
  ASSERT_TRUE(AllocateChatLine());
  PostChatLine("%s : ADD PLAYER", "someone");
  NetPlayerTable[3].playerId = 7;
  NetPlayerTable[3].name = CopyText("seven");
  BombTable[2].state = kStateAlive;
  InitGameState();

  EXPECT_EQ(SceneCode, kSceneStartUp);
  EXPECT_EQ(GroupData.mapNo, 0);
  EXPECT_EQ(GroupData.phase, kPhaseNoBattle);
  EXPECT_EQ(PlayerData.character, 0);
  EXPECT_EQ(PlayerData.entered, 0);
  EXPECT_EQ(lastPosition.x, -1);
  for (const BombRecord& b : BombTable) EXPECT_EQ(b.state, 0);
  for (const NetPlayerRecord& n : NetPlayerTable) {
    EXPECT_EQ(n.playerId, 0u);
    EXPECT_EQ(n.name, nullptr);
  }
  EXPECT_EQ(&stepClock, &AppSettings.stepClock);
  for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(MapGrid[i], 0u);
}

TEST(GameState, ChatLineIsCutToItsBuffer) {
  ASSERT_TRUE(AllocateChatLine());
  std::string longName(2000, 'n');
  PostChatLine("%s : CRASHED!", longName.c_str());
  EXPECT_EQ(std::strlen(chatLine), static_cast<size_t>(kChatLineSize - 1));
  EXPECT_EQ(chatLineTimer, kChatLineSteps);
}

TEST(GameState, CopyTextMakesAPrivateCopyOneByteLonger) {
  char source[] = "player";
  char* copy = CopyText(source);
  ASSERT_NE(copy, nullptr);
  source[0] = 'X';
  EXPECT_STREQ(copy, "player");
  FreeText(copy);
  EXPECT_EQ(copy, nullptr);
  char* empty = CopyText(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  FreeText(empty);
}

TEST(GameLock, IsReentrantOnOneThreadAndExclusiveAcrossThreads) {
  GameLockGuard outer(GameLock());
  {
    GameLockGuard inner(GameLock());  // a handler running GameEndCheck takes it again
  }
  bool taken = true;
  std::thread other([&] { taken = GameLock().try_lock(); if (taken) GameLock().unlock(); });
  other.join();
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace sorumedo
