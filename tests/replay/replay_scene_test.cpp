// The playback scene on a software display with the game's pictures: the picture at a hit is the
// same pixel for pixel whether it was reached straight or by seeking back and forth, the keys
// do what they say within their bounds, the clock runs the steps at the chosen speed, and a
// recording that disagrees with itself says so on the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "replay/recorded_battle.h"
#include "replay/replay_scene.h"
#include "replay/replay_view.h"
#include "scenes/scene_fixture.h"

namespace sorumedo::testing {
namespace {

namespace keys = replay_keys;

class ReplaySceneTest : public SceneTest, public RecordedBattle {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The recording is made on a match of its own making, then played on this display.
    GameLock()->Reset();
    RecordedBattle::SetUp();
    PlayLive();
    ReplayReadResult read = ReadReplayFile(path);
    ASSERT_TRUE(read.ok) << read.error;
    GameLock()->Reset();
    ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
    ASSERT_TRUE(GameLock()->AllocateChatLine());
    scene = std::make_unique<ReplayScene>(std::make_unique<ReplayPlayback>(std::move(read.replay)),
                                          read.error);
    auto match = GameLock();
    ASSERT_TRUE(scene->Start(*match, 0, clock));
  }
  void TearDown() override {
    scene.reset();
    SceneTest::TearDown();
  }

  void Key(uint32_t vk) {
    auto match = GameLock();
    scene->OnKey(*match, vk);
  }
  // One call of the loop `ms` later than the last; the picture it drew.
  std::vector<uint8_t> Frame(double ms = 20) {
    clock += ms;
    auto match = GameLock();
    scene->Frame(*match, TheDevices().display, clock);
    return Back();
  }
  uint32_t At() { return scene->playback().Position(); }

  std::unique_ptr<ReplayScene> scene;
  double clock = 1000;
};

TEST_F(ReplaySceneTest, APictureReachedBySeekingIsTheOneAStraightRunShows) {
  Key(keys::kSpace);  // pause: the steps are taken one by one
  ASSERT_TRUE(scene->Paused());
  const std::vector<ReplayMark> marks = scene->playback().Marks();
  ASSERT_EQ(marks.size(), 4u);
  std::vector<std::vector<uint8_t>> straight;
  for (const ReplayMark& mark : marks) {
    while (At() < mark.step) Key(keys::kN);
    straight.push_back(Frame());
  }
  // The death's picture: alice's explosion over the map with the broken tree.
  EXPECT_NE(straight[3], straight[0]);

  // Back over every mark with PageUp from 5 s after the last, then forward with PageDown.
  Key(keys::kF);
  for (int i = 3; i >= 0; --i) {
    Key(keys::kPageUp);
    ASSERT_EQ(At(), marks[static_cast<size_t>(i)].step) << "mark " << i;
    EXPECT_EQ(Frame(), straight[static_cast<size_t>(i)]) << "back to mark " << i;
  }
  Key(keys::kPageUp);  // none before the first: stays, and says so
  EXPECT_EQ(At(), marks[0].step);
  EXPECT_EQ(scene->Note(), "この前に当たりはありません");
  Frame(3000);  // the note goes after a while
  EXPECT_EQ(scene->Note(), "");
  Key(keys::kHome);
  EXPECT_EQ(At(), 0u);
  for (size_t i = 0; i < marks.size(); ++i) {
    Key(keys::kPageDown);
    ASSERT_EQ(At(), marks[i].step);
    EXPECT_EQ(Frame(), straight[i]) << "forward to mark " << i;
  }
  // From the end, 5 s back and forward land on the same pictures too.
  Key(keys::kF);
  Key(keys::kF);
  const uint32_t late = At();
  const std::vector<uint8_t> latePicture = Frame();
  Key(keys::kB);
  Key(keys::kB);
  Key(keys::kF);
  Key(keys::kF);
  EXPECT_EQ(At(), late);
  EXPECT_EQ(Frame(), latePicture);
}

TEST_F(ReplaySceneTest, TheKeysStayWithinTheirBounds) {
  EXPECT_EQ(scene->Speed(), 1);
  for (int i = 0; i < 8; ++i) Key(keys::kUp);
  EXPECT_EQ(scene->Speed(), 8);
  for (int i = 0; i < 8; ++i) Key(keys::kPadMinus);
  EXPECT_EQ(scene->Speed(), 0.25);
  Key(keys::kEquals);
  EXPECT_EQ(scene->Speed(), 0.5);

  Key(keys::kLeft);  // from the start: stays there
  EXPECT_EQ(At(), 0u);
  Key(keys::kRight);
  EXPECT_EQ(At(), kReplaySkipSteps);
  for (int i = 0; i < 10; ++i) Key(keys::kRight);
  EXPECT_EQ(At(), scene->playback().Length());
  Key(keys::kSpace);  // at the end Space plays from the start
  EXPECT_EQ(At(), 0u);
  EXPECT_FALSE(scene->Paused());

  Key('2');
  EXPECT_EQ(scene->View().mode, ReplayView::Mode::kPlayer);
  EXPECT_EQ(scene->View().slot, 1);
  EXPECT_NE(scene->StatusText(*GameLock()).find("bob"), std::string::npos);
  Key('7');  // nobody sits there: the view stays on bob
  EXPECT_EQ(scene->View().slot, 1);
  Key('0');
  EXPECT_EQ(scene->View().mode, ReplayView::Mode::kRoam);
  const int32_t x = scene->View().roamX;
  Key(keys::kRight);  // the free camera moves; the playback stays where it is
  EXPECT_EQ(scene->View().roamX, x + 32);
  EXPECT_EQ(At(), 0u);
  for (int i = 0; i < 40; ++i) Key(keys::kRight);
  EXPECT_EQ(scene->View().roamX, kWorldSize - 320);
  Key('1');
  EXPECT_EQ(scene->View().slot, 0);
  EXPECT_FALSE(scene->Finished());
  Key(keys::kEscape);
  EXPECT_TRUE(scene->Finished());
}

TEST_F(ReplaySceneTest, TheClockRunsTheStepsAtTheSpeed) {
  Frame(0);
  Frame(101);  // 1x: 6 steps in 100 ms
  EXPECT_EQ(At(), 6u);
  Key(keys::kUp);
  Frame(100);  // 2x: 12 more
  EXPECT_EQ(At(), 18u);
  Key(keys::kDown);
  Key(keys::kDown);
  Key(keys::kDown);
  Frame(200);  // 0.25x: 3 more
  EXPECT_EQ(At(), 21u);
  Frame(5000);  // a stall is not caught up
  EXPECT_LE(At(), 21u + 4u);
  Key(keys::kSpace);
  const uint32_t paused = At();
  Frame(1000);
  EXPECT_EQ(At(), paused);
  EXPECT_EQ(scene->WaitMs(clock), kWaitForever);
  Key(keys::kN);
  EXPECT_EQ(At(), paused + 1);
  // Played to its end, it stands there.
  Key(keys::kSpace);
  for (int i = 0; i < 8; ++i) Key(keys::kUp);
  for (int i = 0; i < 200 && !scene->playback().AtEnd(); ++i) Frame(100);
  EXPECT_TRUE(scene->playback().AtEnd());
  EXPECT_TRUE(scene->Paused());
  EXPECT_NE(scene->StatusText(*GameLock()).find("終わり"), std::string::npos);
}

}  // namespace
}  // namespace sorumedo::testing
