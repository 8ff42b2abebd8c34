// The launcher's list of recordings, driven as a user would: newest first with date, map, length
// and players, a file that is no recording shown as such and not played, 再生 playing the chosen
// one, 閉じる choosing nothing, and an empty folder saying so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/help.h"
#include "app/launcher.h"
#include "app/replay_list.h"
#include "app/settings.h"
#include "base/maps.h"
#include "replay/recorder.h"
#include "support/shared_state.h"

namespace sorumedo {
namespace {

namespace fs = std::filesystem;

class ReplayListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = ReplayDirectory();
    fs::remove_all(directory);
    ASSERT_TRUE(MakeReplayDirectory(directory));
  }
  void TearDown() override {
    SetDialogAutomation(nullptr);
    fs::remove_all(directory);
    testing::ResetSharedState();
  }

  void Record(const std::string& name, int32_t mapNo, int steps, const char* other) {
    testing::ResetSharedState();
    auto match = GameLock();
    ASSERT_TRUE(match->battle.AllocateMapGrid());
    ASSERT_TRUE(match->AllocateChatLine());
    LoadMap(match->battle, mapNo);
    match->mapNo = mapNo;
    match->SceneCode = kSceneBattle;
    match->NetPlayerTable[0] = NetPlayerRecord{501, CopyText("alice"), 1, 1, 2};
    match->NetPlayerTable[1] = NetPlayerRecord{502, CopyText(other), 1, 1, 6};
    SessionContext context{};
    ReplayRecorder recorder;
    ASSERT_TRUE(recorder.Begin(directory + "/" + name, HeaderOfMatch(*match, context), *match,
                               context));
    for (int i = 0; i < steps; ++i) recorder.Step(*match, context, StepInput{});
    recorder.End();
  }

  // Runs the list with the user's act on it; what it gives back and what the list showed.
  std::string Choose(const std::function<void(DialogHandle)>& act) {
    SetDialogAutomation([&](DialogHandle top) {
      EXPECT_EQ(DialogTitle(top), "リプレイ");
      for (int32_t i = 0; i < ListItemCount(top, kReplayListId); ++i)
        shown.push_back(GetListItemText(top, kReplayListId, i));
      act(top);
    });
    const std::string chosen = ChooseReplay(nullptr, directory);
    SetDialogAutomation(nullptr);
    return chosen;
  }

  std::string directory;
  std::vector<std::string> shown;
};

TEST_F(ReplayListTest, TheChosenRecordingIsTheOneToPlay) {
  Record("2027-01-02_22-10-00_map04.smr", 4, 2520, "bob");
  Record("2027-01-02_22-20-00_map00.smr", 0, 600, "carol");
  { std::ofstream(directory + "/2027-01-02_22-30-00_map01.smr") << "garbage"; }
  const std::string chosen = Choose([](DialogHandle top) {
    SelectDialogItem(top, kReplayListId, 1);
    ClickDialogItem(top, kReplayPlayId);
  });
  EXPECT_EQ(chosen, directory + "/2027-01-02_22-20-00_map00.smr");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_NE(shown[0].find("not a Sorumedo battle recording"), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("マップ 1  0:10  alice, carol"), std::string::npos) << shown[1];
  EXPECT_NE(shown[2].find("マップ 5  0:42  alice, bob"), std::string::npos) << shown[2];

  // The unreadable one is not played; closing chooses nothing.
  EXPECT_EQ(Choose([](DialogHandle top) {
              SelectDialogItem(top, kReplayListId, 0);
              ClickDialogItem(top, kReplayPlayId);
              ClickDialogItem(top, kReplayCloseId);
            }),
            "");
}

// The launcher's menu opens the list; a recording chosen there ends the launcher with the
// recording to play.
TEST_F(ReplayListTest, TheLaunchersMenuLeadsToTheList) {
  Record("2027-01-02_22-10-00_map04.smr", 4, 60, "bob");
  GameSettings settings;
  HelpViewers help;
  int turns = 0;
  SetDialogAutomation([&](DialogHandle top) {
    ++turns;
    if (DialogTitle(top) == "そるめーど") {
      ChooseDialogMenuItem(top, kMenuReplaysId);
    } else if (DialogTitle(top) == "リプレイ") {
      ClickDialogItem(top, kReplayPlayId);
    } else {
      ADD_FAILURE() << DialogTitle(top);
      PressDialogCancel(top);
    }
  });
  EXPECT_EQ(ShowLauncher(settings, help), kLauncherReplay);
  SetDialogAutomation(nullptr);
  EXPECT_EQ(settings.replayToPlay, directory + "/2027-01-02_22-10-00_map04.smr");
  EXPECT_GE(turns, 2);
}

TEST_F(ReplayListTest, AnEmptyFolderSaysSo) {
  EXPECT_EQ(Choose([](DialogHandle top) {
              EXPECT_FALSE(IsDialogItemEnabled(top, kReplayPlayId));
              PressDialogCancel(top);
            }),
            "");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "記録された対戦はまだありません");
}

}  // namespace
}  // namespace sorumedo
