// The folder of the recordings: names by date, time and map that never overwrite one another,
// the newest kept, and the launcher's list of what each holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/maps.h"
#include "replay/recorder.h"
#include "replay/replay_files.h"
#include "support/shared_state.h"

namespace sorumedo {
namespace {

namespace fs = std::filesystem;

// Exercises the recordings folder on the real file system: how files are named, which ones pruning
// deletes and what the list reads out of them. Each test starts with an empty folder and removes
// it afterwards. Naming and pruning need only one-byte placeholder files, while the list test also
// writes a short recording through ReplayRecorder.
class ReplayFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = ReplayDirectory();
    // Deletes everything in the folder, as TearDown does again, so XDG_DATA_HOME must point to a
    // scratch place before these tests run.
    fs::remove_all(directory);
    ASSERT_TRUE(MakeReplayDirectory(directory));
  }
  void TearDown() override { fs::remove_all(directory); }

  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the next call looks for it.
  void Touch(const std::string& name) { std::ofstream(directory + "/" + name) << "x"; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting makes the comparisons repeatable.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string directory;
};

TEST_F(ReplayFilesTest, TheFolderIsUnderTheDataHome) {
  EXPECT_EQ(directory, std::string(std::getenv("XDG_DATA_HOME")) + "/sorumedo/replays");
}

TEST_F(ReplayFilesTest, NamesCarryDateTimeAndMapAndNeverClash) {
  const char* zone = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards zone is only
  // compared with null, to tell an unset TZ from an empty one.
  const std::string was = zone != nullptr ? zone : "";
  setenv("TZ", "UTC", 1);
  // File names carry local time, so the new zone has to take effect before the first name is made.
  tzset();
  const std::time_t when = 1798928103;  // 2027-01-02 22:15:03 UTC
  EXPECT_EQ(ReplayFileName(when, 4), "2027-01-02_22-15-03_map04.smr");
  const std::string first = NewReplayPath(directory, when, 14);
  EXPECT_EQ(first, directory + "/2027-01-02_22-15-03_map14.smr");
  Touch("2027-01-02_22-15-03_map14.smr");
  EXPECT_EQ(NewReplayPath(directory, when, 14), directory + "/2027-01-02_22-15-03_map14_2.smr");
  Touch("2027-01-02_22-15-03_map14_2.smr");
  EXPECT_EQ(NewReplayPath(directory, when, 14), directory + "/2027-01-02_22-15-03_map14_3.smr");
  if (zone != nullptr) {
    setenv("TZ", was.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(ReplayFilesTest, TheNewestAreKeptAndOtherFilesLeftAlone) {
  for (int minute = 10; minute < 20; ++minute)
    Touch("2027-01-02_22-" + std::to_string(minute) + "-00_map01.smr");
  Touch("2027-01-02_22-19-00_map01_2.smr");
  Touch("my favourite.smr");
  Touch("notes.txt");
  // The one being written is kept even when it would be the oldest (a clock set back).
  PruneReplays(directory, 3, directory + "/2027-01-02_22-10-00_map01.smr");
  // The protected file takes one of the three places, leaving two for the newest: 22-19-00 and its
  // _2. The other eight of the eleven dated files go, while "my favourite.smr" stays despite its
  // extension.
  EXPECT_EQ(Names(), (std::vector<std::string>{
                         "2027-01-02_22-10-00_map01.smr", "2027-01-02_22-19-00_map01.smr",
                         "2027-01-02_22-19-00_map01_2.smr", "my favourite.smr", "notes.txt"}));
  PruneReplays(directory, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"my favourite.smr", "notes.txt"}));
}

TEST_F(ReplayFilesTest, TheListShowsWhatEachRecordingHolds) {
  testing::ResetSharedState();
  {
    auto match = GameLock();
    ASSERT_TRUE(match->battle.AllocateMapGrid());
    ASSERT_TRUE(match->AllocateChatLine());
    LoadMap(match->battle, 7);
    match->mapNo = 7;
    match->SceneCode = kSceneBattle;
    match->NetPlayerTable[0] = NetPlayerRecord{501, CopyText("alice"), 1, 1, 2};
    // Seat 3 leaves a gap after seat 0; the list must skip the empty seats and still give "alice,
    // bob".
    match->NetPlayerTable[3] = NetPlayerRecord{502, CopyText("bob"), 1, 1, 6};
    SessionContext context{};
    ReplayRecorder recorder;
    ASSERT_TRUE(recorder.Begin(directory + "/2027-01-02_22-10-00_map07.smr",
                               HeaderOfMatch(*match, context), *match, context));
    for (int step = 0; step < 90; ++step) recorder.Step(*match, context, StepInput{});
    recorder.End();
  }
  // With the match reset, the names and map number below can come only from the file.
  testing::ResetSharedState();
  Touch("2027-01-02_22-11-00_map07.smr");  // not a recording at all
  const std::vector<ReplayListEntry> list = ListReplays(directory);
  ASSERT_EQ(list.size(), 2u);
  // The unreadable file still gets an entry, placed by its later time, with -1 for the map and a
  // problem text.
  EXPECT_EQ(list[0].mapNo, -1);  // the newest first
  EXPECT_NE(list[0].problem, "");
  EXPECT_EQ(list[1].mapNo, 7);
  EXPECT_EQ(list[1].players, "alice, bob");
  // 90 recorded steps at 60 a second make 1.5 seconds.
  EXPECT_DOUBLE_EQ(list[1].seconds, 1.5);
  EXPECT_EQ(list[1].problem, "");
  // Only the length is checked: a date and time down to the second, as in 2027-01-02_22-10-00,
  // takes 19 characters.
  EXPECT_EQ(list[1].date.size(), 19u);
}

}  // namespace
}  // namespace sorumedo
