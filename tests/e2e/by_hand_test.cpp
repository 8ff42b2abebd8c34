// Programs started by hand, with no lobby: each goes through the launcher and the connection
// dialog from its script (the dialogs run headless), one creates a session with the Local
// provider, the others find it in the refreshed list and join; the names typed are the
// players' names in the match and in HOLVEN.INI afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "match_harness.h"
#include "support/test_env.h"

namespace sorumedo::e2e {
namespace {

using sorumedo::testing::ReadTextFile;

// The provider box lists "<サービスプロバイダの選択>", then the providers by name.
std::string Connect(const std::string& provider) {
  return "dialog click 999\n"  // 開始 in the launcher
         "dialog wait 回線接続\n"
         "dialog choose 30251 " +
         provider + "\n";
}

std::string Create(const std::string& session, const std::string& player) {
  return Connect("Local") + "dialog text 30255 " + session + "\ndialog text 30256 " + player +
         "\ndialog click 30253\n";
}

std::string Join(const std::string& session, const std::string& player) {
  return Connect("Local") + "dialog text 30256 " + player + "\ndialog choose 30252 " + session +
         "\ndialog click 30254\n";
}

constexpr auto kLimit = std::chrono::seconds(150);

// Starts copies 1..n (their scripts written already) together and waits for all; returns the
// exit statuses. The guests wait in their dialogs until the host's session is listed.
std::vector<int> RunGames(const Scenario& scenario, int n) {
  std::vector<std::unique_ptr<Game>> games;
  for (int i = 1; i <= n; ++i) {
    games.push_back(std::make_unique<Game>());
    EXPECT_TRUE(games.back()->Start(scenario.GameEnvironment(i), scenario.GameOutput(i)));
  }
  std::vector<int> statuses;
  for (auto& game : games) statuses.push_back(game->Wait(kLimit));
  return statuses;
}

// The host creates "<session>" as Alice; Bob (and Carol) join it. Everybody enters, the host
// starts the battle, and the guests leave it with ESC, which leaves the host alone: results.
void PlayByHand(int players) {
  const char* names[] = {"Alice", "Bob", "Carol"};
  Scenario scenario("by-hand-" + std::to_string(players));
  const std::string room = scenario.session();
  std::string others;
  for (int i = 1; i < players; ++i) others += std::string("wait ") + names[i] + ".entered 1\n";
  scenario.Script(1, "timeout 90000\n" + Create(room, "Alice") + "wait scene 70\nwait players " +
                         std::to_string(players) + "\npress shot\n" + others +
                         "press space\nwait scene 41\nwait scene 50\nwait 500\nquit\n");
  for (int i = 1; i < players; ++i) {
    scenario.Script(i + 1,
                    "timeout 90000\n" + Join(room, names[i]) + "wait scene 70\nwait players " +
                        std::to_string(players) +
                        "\nwait Alice.entered 1\npress shot\nwait scene 41\nwait 1000\n"
                        "press esc\nwait scene 70\nwait chat Alice : DESTROY PLAYER\nquit\n");
  }
  const std::vector<int> statuses = RunGames(scenario, players);
  for (int i = 0; i < players; ++i) {
    EXPECT_EQ(statuses[i], 0) << names[i] << "\n" << scenario.Report(players);
  }
  const Trace host = scenario.ReadTrace(1);
  EXPECT_TRUE(host.InOrder({{"dialog", "そるめーど click"},
                            {"dialog", "回線接続 choose Local"},
                            {"dialog", "回線接続 click"},
                            {"host", "1"},
                            {"scene", "41"},
                            {"scene", "50"}}))
      << host.Text();
  // The host knows every guest by the name typed in the guest's dialog (and the guests know
  // the host by its: their scripts wait for Alice.entered).
  for (int i = 1; i < players; ++i) {
    EXPECT_TRUE(host.Has("chat", std::string(names[i]) + " : ADD PLAYER")) << host.Text();
  }
  for (int i = 0; i < players; ++i) {
    const Trace trace = scenario.ReadTrace(i + 1);
    const std::vector<std::string> seated = trace.All("player");
    ASSERT_EQ(seated.size(), 1u) << trace.Text();
    EXPECT_NE(seated[0].find(std::string(" ") + names[i]), std::string::npos) << seated[0];
    EXPECT_TRUE(trace.Has("scene", "41")) << names[i] << "\n" << trace.Text();
    const std::string ini = ReadTextFile(scenario.SettingsFile(i + 1));
    EXPECT_NE(ini.find(std::string("PlayerName=") + names[i]), std::string::npos) << ini;
    EXPECT_NE(ini.find("SessionName=" + room), std::string::npos) << ini;
  }
}

TEST(ByHand, TwoPlayersCreateAndJoinThroughTheDialogAndPlayToTheResults) { PlayByHand(2); }

TEST(ByHand, ThreePlayersCreateAndJoinThroughTheDialogAndPlayToTheResults) { PlayByHand(3); }

// Carol watches the list: Alice's session appears, Bob joins it and enters, Alice leaves (Bob
// becomes its host), Bob leaves: the session has ended and drops out of Carol's list; Carol
// cancels, which ends the program with 0.
TEST(ByHand, ASessionThatEndsDropsOutOfTheListAndCancelExitsWithZero) {
  Scenario scenario("by-hand-ends");
  const std::string room = scenario.session();
  scenario.Script(1, "timeout 60000\n" + Create(room, "Alice") + "wait Bob.entered 1\nquit\n");
  scenario.Script(
      2, "timeout 60000\n" + Join(room, "Bob") +
             "wait scene 70\nwait players 2\npress shot\nwait chat Alice : DESTROY PLAYER\nquit\n");
  scenario.Script(3, "timeout 60000\n" + Connect("Local") + "dialog choose 30252 " + room +
                         "\ndialog absent 30252 " + room + "\ndialog cancel\ndialog wait そるめーど\ndialog click 1002\n");
  Game alice;
  Game carol;
  Game bob;
  ASSERT_TRUE(alice.Start(scenario.GameEnvironment(1), scenario.GameOutput(1)));
  ASSERT_TRUE(carol.Start(scenario.GameEnvironment(3), scenario.GameOutput(3)));
  // Bob comes once Carol has seen the session.
  ASSERT_TRUE(scenario.WaitForTrace(3, "dialog", "回線接続 choose " + room, kLimit))
      << scenario.Report(3);
  ASSERT_TRUE(bob.Start(scenario.GameEnvironment(2), scenario.GameOutput(2)));
  EXPECT_EQ(alice.Wait(kLimit), 0) << scenario.Report(3);
  EXPECT_EQ(bob.Wait(kLimit), 0) << scenario.Report(3);
  EXPECT_EQ(carol.Wait(kLimit), 0) << scenario.Report(3);
  const Trace watcher = scenario.ReadTrace(3);
  EXPECT_TRUE(watcher.InOrder({{"dialog", "回線接続 choose " + room},
                               {"dialog", "回線接続 absent " + room},
                               {"dialog", "回線接続 cancel"},
                               {"exit", "0"}}))
      << watcher.Text();
  EXPECT_TRUE(watcher.All("player").empty()) << "Carol never joined";
}

// The Internet provider asks for the host's address before its first search: Alice leaves it
// empty and creates a session (and is shown its invite code, and copies it); Bob gives this
// computer's address and joins it; Carol, alone with another port, gives this computer's address,
// reads in the dialog's status line that nobody answers (no box ever comes), and cancels. Alice,
// searching herself before she creates, is told of no failure at all.
TEST(ByHand, TheInternetProviderAsksForTheAddressAndSaysWhenNobodyAnswers) {
  Scenario scenario("by-hand-internet");
  const std::string room = scenario.session();
  const std::string internet = Connect("Internet") + "dialog wait Internet\n";
  scenario.Script(1,
                  "timeout 60000\n" + internet + "dialog ok\ndialog text 30255 " + room +
                      "\ndialog text 30256 Alice\ndialog click 30253\n"
                      // After Create the host is shown its invite code.
                      "dialog wait 招待コード\ndialog click 111\ndialog ok\n"
                      "wait Bob.entered 1\nquit\n");
  scenario.Script(2, "timeout 60000\n" + internet + "dialog text 100 127.0.0.1\ndialog ok\n" +
                         "dialog text 30256 Bob\ndialog choose 30252 " + room +
                         "\ndialog click 30254\nwait scene 70\nwait players 2\npress shot\n"
                         "wait chat Alice : DESTROY PLAYER\nquit\n");
  scenario.Script(3, "timeout 60000\n" + internet + "dialog text 100 127.0.0.1\ndialog ok\n" +
                         "dialog shows 30257 ホスト 127.0.0.1（ポート 9）から応答がありません\n" +
                         "dialog cancel\ndialog wait そるめーど\ndialog click 1002\n");
  Game alice;
  Game bob;
  Game carol;
  ASSERT_TRUE(alice.Start(scenario.GameEnvironment(1), scenario.GameOutput(1)));
  ASSERT_TRUE(bob.Start(scenario.GameEnvironment(2), scenario.GameOutput(2)));
  std::vector<std::string> elsewhere = scenario.GameEnvironment(3);
  elsewhere.push_back("SORUMEDO_DISCOVERY_PORT=9");  // discard: nobody answers there
  ASSERT_TRUE(carol.Start(elsewhere, scenario.GameOutput(3)));
  EXPECT_EQ(alice.Wait(kLimit), 0) << scenario.Report(3);
  EXPECT_EQ(bob.Wait(kLimit), 0) << scenario.Report(3);
  EXPECT_EQ(carol.Wait(kLimit), 0) << scenario.Report(3);
  const Trace joined = scenario.ReadTrace(2);
  EXPECT_TRUE(joined.InOrder({{"dialog", "Internet text"},
                              {"dialog", "Internet ok"},
                              {"dialog", "回線接続 choose " + room},
                              {"player", "2 Bob"}}))
      << joined.Text();
  const Trace host = scenario.ReadTrace(1);
  EXPECT_TRUE(host.InOrder({{"dialog", "回線接続 click"},
                            {"player", "1 Alice"},
                            {"dialog", "招待コード click"},
                            {"dialog", "招待コード ok"}}))
      << host.Text();
  EXPECT_EQ(host.All("invite").size(), 1u) << host.Text();
  const Trace alone = scenario.ReadTrace(3);
  EXPECT_TRUE(alone.InOrder({{"dialog", "回線接続 shows ホスト 127.0.0.1（ポート 9）から応答がありません"}}))
      << alone.Text();
  EXPECT_TRUE(alone.All("box").empty()) << alone.Text();
  EXPECT_TRUE(scenario.ReadTrace(1).All("box").empty()) << scenario.ReadTrace(1).Text();
  // The road is kept for the next start once a connection is made: Alice's this computer, Bob's
  // address; Carol, who cancelled, stores nothing.
  const std::string aliceSettings = sorumedo::testing::ReadTextFile(scenario.SettingsFile(1));
  EXPECT_NE(aliceSettings.find("Provider=internet\nHostAddress=\n"), std::string::npos)
      << aliceSettings;
  const std::string bobSettings = sorumedo::testing::ReadTextFile(scenario.SettingsFile(2));
  EXPECT_NE(bobSettings.find("Provider=internet\nHostAddress=127.0.0.1\n"), std::string::npos)
      << bobSettings;
  EXPECT_EQ(sorumedo::testing::ReadTextFile(scenario.SettingsFile(3)).find("Provider"),
            std::string::npos);
}

// Eight players fill a session (through the lobby); a ninth started by hand finds it (the
// provider is told to list full sessions too) and is refused: "接続に失敗しました。", and its
// dialog stays open until it cancels.
TEST(ByHand, ANinthPlayersJoinIsRefusedAndItsDialogStaysOpen) {
  Scenario scenario("by-hand-ninth");
  for (int n = 1; n <= 8; ++n) {
    scenario.Script(
        n, "timeout 150000\nwait scene 70\nwait players 8\nnote all eight\nwait chat never said\n");
  }
  scenario.Script(9, "timeout 120000\n" + Connect("Local") + "dialog text 30256 Nina\n" +
                         "dialog choose 30252 " + scenario.session() +
                         "\ndialog click 30254\nwait 500\ndialog wait 回線接続\ndialog cancel\ndialog wait そるめーど\ndialog click 1002\n");
  Lobby lobby;
  ASSERT_TRUE(lobby.Start(scenario.LobbyArguments(8), scenario.OutputFile(1)));
  // Each of the eight has seen all eight before the ninth comes.
  for (int n = 1; n <= 8; ++n) {
    ASSERT_TRUE(scenario.WaitForTrace(n, "note", "all eight", kLimit)) << scenario.Report(8);
  }
  std::vector<std::string> env = scenario.GameEnvironment(9);
  env.push_back("SORUMEDO_LIST_FULL_SESSIONS=1");
  Game ninth;
  ASSERT_TRUE(ninth.Start(env, scenario.GameOutput(9)));
  EXPECT_EQ(ninth.Wait(kLimit), 0) << scenario.Report(9);
  lobby.Wait(std::chrono::seconds(0));  // the eight are stopped
  const Trace trace = scenario.ReadTrace(9);
  EXPECT_TRUE(trace.InOrder({{"dialog", "回線接続 click"},
                             {"box", "DirectPlay Error: 接続に失敗しました。"},
                             {"dialog", "回線接続 cancel"},
                             {"exit", "0"}}))
      << trace.Text();
  EXPECT_TRUE(trace.All("player").empty()) << "the ninth never became a player";
}

}  // namespace
}  // namespace sorumedo::e2e
