// Whole matches between real game programs: copies started through the lobby on loopback with
// the dummy video and audio drivers, each pressing keys from its own script, checked through
// the traces they write. The positions rely on the maps: on map 1 (the frozen lake) the host
// starts at (448, 544) and the second player at (576, 416) with open ice between them; on map 0
// the second player's start (18, 15) lies inside a tree.
#include <gtest/gtest.h>

#include "match_harness.h"

namespace sorumedo::e2e {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// Runs one lobby with `copies` scripted copies to its end.
int RunLobby(const Scenario& scenario, int copies) {
  Lobby lobby;
  if (!lobby.Start(scenario.LobbyArguments(copies), scenario.OutputFile(1))) return -2;
  return lobby.Wait(RunLimit() + std::chrono::seconds(30));
}

// --- two players: a whole round -------------------------------------------------------------

// Player1 (host, the victim of battle 1) and Player2 (the shooter). Battle 1 on map 1: Player2
// walks level with Player1 and shoots four times; Player1 turns before each shot so that the
// hits come from the front, the side and behind, and the fourth destroys it. Both see the
// results and go back with ESC. Battle 2 on map 0: Player2 shoots its way out of its tree;
// Player1 leaves the battle with ESC, which ends it for Player2 (results). Player2 stays on the
// results screen while Player1 starts battle 3, whose GameStart takes Player2 along.
constexpr char kHostRound[] = R"(timeout 90000
wait scene 70
wait players 2
press down          # map 1 for the first battle
wait map 1
press shot          # enter
wait Player2.entered 1
press space
wait scene 41
walk right 6        # face the shooter: the first hit comes in the face
wait chat Player1 : Clean HIT!
walk down 6         # turn the side to it
wait chat Player1 : Clean HIT!
walk left 6         # turn the back to it
wait chat Player1 : Clean HIT!
wait chat Player1 : CRASHED!
wait scene 50
wait 500
press esc
wait scene 70
wait Player2.entered 0  # back in the waiting room too (it still counts as entered before)
press up            # map 0 for the second battle
wait map 0
press shot
wait Player2.entered 1
press space
wait scene 41
wait Player2.shot > 0
wait Player2.shot 0
press esc           # leave the battle
wait scene 70
wait 1500
press shot
press space         # Player2 is still on its results screen
wait scene 41
wait 1500
quit
)";

constexpr char kGuestRound[] = R"(timeout 90000
wait scene 70
wait players 2
wait map 1
press shot
wait scene 41
walk down 128       # level with Player1
walk left 6         # face it
wait Player1.facing 1
press shot
wait chat Player1 : Clean HIT!
wait shot 0
wait Player1.facing 2
press shot
wait chat Player1 : Clean HIT!
wait shot 0
wait Player1.facing 3
press shot
wait chat Player1 : Clean HIT!
wait shot 0
press shot
wait chat Player1 : CRASHED!
wait scene 50
wait 800
press esc
wait scene 70
wait map 0
press shot
wait scene 41
press shot          # out of the tree
wait chat Player1 : EXIT
wait scene 50
wait scene 41       # GameStart reaches the results screen
wait chat Player1 : DESTROY PLAYER
quit
)";

TEST(TwoPlayers, WholeRoundWithHitsResultsTreesExitAndGameStartOnResults) {
  Scenario scenario("round");
  scenario.Script(1, kHostRound);
  scenario.Script(2, kGuestRound);
  const int status = RunLobby(scenario, 2);
  const Trace host = scenario.ReadTrace(1);
  const Trace guest = scenario.ReadTrace(2);
  ASSERT_EQ(status, 0) << scenario.Report(2);

  SCOPED_TRACE(scenario.Report(2));
  // Battle 1: 16 in the face, 32 in the side, 48 in the back, then destroyed.
  EXPECT_TRUE(host.InOrder({{"map", "1"},
                            {"life", "84"},
                            {"life", "52"},
                            {"life", "4"},
                            {"chat", "Player1 : CRASHED!"},
                            {"scene", "50"},
                            {"result", "9 0 Player2"}}));
  EXPECT_TRUE(guest.InOrder({{"map", "1"},
                             {"chat", "Player1 : Clean HIT!"},
                             {"chat", "Player1 : Clean HIT!"},
                             {"chat", "Player1 : Clean HIT!"},
                             {"chat", "Player1 : CRASHED!"},
                             {"scene", "50"},
                             {"result", "10 100 -"}}));
  // Both go back to the waiting room; battle 2 is on map 0, where the shot from inside the tree
  // breaks it on both programs.
  for (const Trace* trace : {&host, &guest}) {
    EXPECT_TRUE(trace->InOrder({{"result", trace == &host ? "9 0 Player2" : "10 100 -"},
                                {"scene", "70"},
                                {"scene", "80"},
                                {"scene", "41"},
                                {"map", "0"},
                                {"tile", "18 15 1 2"}}));
  }
  // ESC in battle 2: the host leaves for the waiting room, the guest wins.
  EXPECT_TRUE(host.InOrder({{"map", "0"}, {"scene", "70"}, {"scene", "7"}, {"scene", "41"}}));
  EXPECT_TRUE(guest.InOrder({{"tile", "18 15 1 2"},
                             {"chat", "Player1 : EXIT"},
                             {"scene", "50"},
                             {"result", "10 100 -"},
                             {"scene", "80"},
                             {"scene", "41"}}));
  // The guest never went back to the waiting room between the second results and battle 3.
  EXPECT_EQ(guest.Count("scene", "70"), 2);
  EXPECT_EQ(host.Count("host", "1"), 1);
  EXPECT_TRUE(guest.Has("host", "0"));
  EXPECT_FALSE(host.Has("fail", "")) << host.Text();
}

// --- three players: the host leaves ----------------------------------------------------------

// Which of the two others becomes host depends on the order in which they joined (the oldest
// takes over), so both run the same script: enter, and press space (which only the host's
// press acts on).
std::string Other(int n) { return n == 2 ? "Player3" : "Player2"; }

// The host leaves in the waiting room; the new host starts a battle with the third player,
// which ends when Player2 leaves it with ESC. Every step waits for what the next one needs: the
// two others enter once they have seen all three players, and the host leaves once both have
// entered; Player3 fires a shot once it is in the battle, and Player2 leaves the battle once it
// has seen that shot.
TEST(ThreePlayers, HostLeavesTheWaitingRoomAndTheNewHostStarts) {
  Scenario scenario("host-leaves-room");
  scenario.Script(1, R"(timeout 90000
wait scene 70
wait players 3
wait Player2.entered 1
wait Player3.entered 1
quit
)");
  for (int n = 2; n <= 3; ++n) {
    scenario.Script(n,
                    "timeout 90000\n"
                    "wait scene 70\n"
                    "wait players 3\n"
                    "press shot\n"
                    "wait chat Player1 : DESTROY PLAYER\n"
                    "wait players 2\n"
                    "wait " +
                        Other(n) +
                        ".entered 1\n"
                        "press space\n"
                        "wait scene 41\n" +
                        (n == 2 ? "wait Player3.shot > 0\n"
                                  "press esc\n"
                                  "wait scene 70\n"
                                  "wait chat Player3 : DESTROY PLAYER\n"
                                  "quit\n"
                                : "press shot\n"
                                  "wait chat Player2 : EXIT\n"
                                  "wait scene 50\n"
                                  "wait 500\n"
                                  "quit\n"));
  }
  const int status = RunLobby(scenario, 3);
  ASSERT_EQ(status, 0) << scenario.Report(3);
  SCOPED_TRACE(scenario.Report(3));
  const Trace second = scenario.ReadTrace(2);
  const Trace third = scenario.ReadTrace(3);
  // Exactly one of them took over, and that one started the battle (NetWait is the host's).
  ASSERT_NE(second.Has("scene", "7"), third.Has("scene", "7"));
  const Trace& host = second.Has("scene", "7") ? second : third;
  EXPECT_TRUE(host.InOrder({{"host", "0"},
                            {"chat", "Player1 : DESTROY PLAYER"},
                            {"chat", "Selecting GAME HOST"},
                            {"host", "1"},
                            {"scene", "7"},
                            {"scene", "80"},
                            {"scene", "41"}}));
  EXPECT_TRUE(
      second.InOrder({{"chat", "Player1 : DESTROY PLAYER"}, {"scene", "41"}, {"scene", "70"}}));
  EXPECT_TRUE(third.InOrder({{"chat", "Player1 : DESTROY PLAYER"},
                             {"scene", "80"},
                             {"scene", "41"},
                             {"chat", "Player2 : EXIT"},
                             {"scene", "50"},
                             {"result", "10 100 -"}}));
}

// A three-player battle that the host leaves (F12); the others leave it with ESC, and the new
// host starts the next battle. On a busy machine one of the two may still be in the battle
// start display when the other has left: its battle then ends as it begins, in the results,
// from which its ESC goes back to the waiting room all the same.
TEST(ThreePlayers, HostLeavesABattleAndTheNewHostStartsTheNext) {
  Scenario scenario("host-leaves-battle");
  scenario.Script(1, R"(timeout 90000
wait scene 70
wait players 3
press shot
wait Player2.entered 1
wait Player3.entered 1
press space
wait scene 41
wait 1000
quit
)");
  for (int n = 2; n <= 3; ++n) {
    scenario.Script(n,
                    "timeout 90000\n"
                    "wait scene 70\n"
                    "wait players 3\n"
                    "press shot\n"
                    "wait scene 41\n"
                    "wait chat Player1 : DESTROY PLAYER\n"
                    "press esc\n"
                    "wait scene 70\n"
                    // The other's entry of the first battle counts until its own waiting room
                    // opens and clears it: a start given before then would not reach it. So
                    // each waits for the other's cleared entry, and gives the other a moment
                    // to see its own, before entering again.
                    "wait " +
                        Other(n) +
                        ".entered 0\n"
                        "wait 1000\n"
                        "press shot\n"
                        "wait " +
                        Other(n) +
                        ".entered 1\n"
                        "press space\n"
                        "wait scene 41\n"
                        "wait 1000\n"
                        "quit\n");
  }
  const int status = RunLobby(scenario, 3);
  ASSERT_EQ(status, 0) << scenario.Report(3);
  SCOPED_TRACE(scenario.Report(3));
  const Trace first = scenario.ReadTrace(1);
  const Trace second = scenario.ReadTrace(2);
  const Trace third = scenario.ReadTrace(3);
  EXPECT_TRUE(first.InOrder({{"scene", "7"}, {"scene", "41"}, {"scene", "1"}}));
  ASSERT_NE(second.Has("scene", "7"), third.Has("scene", "7"));
  const Trace& host = second.Has("scene", "7") ? second : third;
  EXPECT_TRUE(host.InOrder({{"scene", "41"},
                            {"chat", "Player1 : DESTROY PLAYER"},
                            {"scene", "70"},
                            {"scene", "7"},
                            {"scene", "80"},
                            {"scene", "41"}}));
  // The host's departure and the election come as two handler calls: the script's ESC may fall
  // between them, but the new host is one before it starts the next battle.
  EXPECT_TRUE(host.InOrder({{"chat", "Player1 : DESTROY PLAYER"}, {"host", "1"}, {"scene", "7"}}));
  for (const Trace* trace : {&second, &third}) {
    EXPECT_EQ(trace->Count("scene", "41"), 2);
    EXPECT_TRUE(trace->InOrder(
        {{"chat", "Player1 : DESTROY PLAYER"}, {"scene", "70"}, {"scene", "80"}, {"scene", "41"}}));
  }
}

// --- a late joiner -------------------------------------------------------------------------

// Two players wait in the waiting room; a third joins through a second lobby, appears on both
// and takes part in the battle the host starts.
TEST(ThreePlayers, APlayerJoiningLateTakesPartInTheNextBattle) {
  Scenario scenario("late-join");
  for (int n = 1; n <= 3; ++n) {
    // Everybody enters once in the waiting room, and the host starts once both others have
    // entered: a start given before a program's waiting room opens would not reach it.
    scenario.Script(n, n == 1 ? R"(timeout 120000
wait scene 70
wait players 3
wait chat Player3 : ADD PLAYER
press shot
wait Player2.entered 1
wait Player3.entered 1
press space
wait scene 41
wait 1500
quit
)"
                              : R"(timeout 120000
wait scene 70
press shot
wait scene 41
wait chat DESTROY PLAYER
wait 300
quit
)");
  }
  Lobby pair;
  ASSERT_TRUE(pair.Start(scenario.LobbyArguments(2), scenario.OutputFile(1)));
  const bool bothThere =
      scenario.WaitForTrace(1, "chat", "Player2 : ADD PLAYER", std::chrono::seconds(120));
  Lobby late;
  std::vector<std::string> args = scenario.LobbyArguments(1, 3);
  args.push_back("--join");
  const bool lateStarted = bothThere && late.Start(args, scenario.OutputFile(2));
  const int lateStatus = lateStarted ? late.Wait(RunLimit() + std::chrono::seconds(30)) : -2;
  const int pairStatus = pair.Wait(RunLimit() + std::chrono::seconds(30));
  ASSERT_TRUE(bothThere) << scenario.Report(3);
  ASSERT_EQ(pairStatus, 0) << scenario.Report(3);
  ASSERT_EQ(lateStatus, 0) << scenario.Report(3);
  SCOPED_TRACE(scenario.Report(3));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_TRUE(scenario.ReadTrace(n).InOrder({{"scene", "70"}, {"scene", "41"}})) << n;
  }
  EXPECT_TRUE(scenario.ReadTrace(2).Has("chat", "Player3 : ADD PLAYER"));
}

// --- two machines, played on loopback -----------------------------------------------------

// The README's way for two machines: one lobby creates the session over the Internet provider,
// another joins it at the host's address (here 127.0.0.1), and the two play a battle.
TEST(TwoPlayers, CreateAndJoinAtAHostAddress) {
  Scenario scenario("create-join");
  scenario.Script(1, R"(timeout 60000
wait scene 70
wait players 2
press shot
wait Player2.entered 1
press space
wait scene 41
wait 1000
quit
)");
  scenario.Script(2, R"(timeout 60000
wait scene 70
press shot
wait scene 41
wait chat Player1 : DESTROY PLAYER
quit
)");
  Lobby host;
  std::vector<std::string> hostArgs = scenario.LobbyArguments(1, 1);
  hostArgs.insert(hostArgs.end(), {"--create", "--provider", "internet"});
  ASSERT_TRUE(host.Start(hostArgs, scenario.OutputFile(1)));
  const bool open = scenario.WaitForTrace(1, "scene", "70", std::chrono::seconds(60));
  Lobby guest;
  std::vector<std::string> guestArgs = scenario.LobbyArguments(1, 2);
  guestArgs.insert(guestArgs.end(), {"--join", "--provider", "internet", "--host", "127.0.0.1"});
  const bool joined = open && guest.Start(guestArgs, scenario.OutputFile(2));
  const int guestStatus = joined ? guest.Wait(RunLimit() + std::chrono::seconds(30)) : -2;
  const int hostStatus = host.Wait(RunLimit() + std::chrono::seconds(30));
  ASSERT_TRUE(open) << scenario.Report(2);
  EXPECT_EQ(hostStatus, 0) << scenario.Report(2);
  EXPECT_EQ(guestStatus, 0) << scenario.Report(2);
  EXPECT_TRUE(scenario.ReadTrace(1).InOrder(
      {{"host", "1"}, {"chat", "Player2 : ADD PLAYER"}, {"scene", "7"}, {"scene", "41"}}));
  EXPECT_TRUE(scenario.ReadTrace(2).InOrder({{"host", "0"}, {"scene", "80"}, {"scene", "41"}}));
}

// A friend joins by the host's invite code alone, as the host's trace hands it out: the lobby
// tool's --invite, which finds the host at the code's address and port and carries its secret.
TEST(TwoPlayers, JoinByTheHostsInviteCode) {
  Scenario scenario("invite");
  scenario.Script(1, R"(timeout 60000
wait scene 70
wait players 2
press shot
wait Player2.entered 1
press space
wait scene 41
wait 1000
quit
)");
  scenario.Script(2, R"(timeout 60000
wait scene 70
press shot
wait scene 41
wait chat Player1 : DESTROY PLAYER
quit
)");
  Lobby host;
  std::vector<std::string> hostArgs = scenario.LobbyArguments(1, 1);
  hostArgs.insert(hostArgs.end(), {"--create", "--provider", "internet"});
  ASSERT_TRUE(host.Start(hostArgs, scenario.OutputFile(1)));
  const bool open = scenario.WaitForTrace(1, "scene", "70", std::chrono::seconds(60));
  std::string code;
  const std::string text = scenario.ReadTrace(1).Text();
  if (const size_t at = text.find(" invite "); at != std::string::npos) {
    code = text.substr(at + 8, 19);
  }
  EXPECT_EQ(code.size(), 19u) << scenario.ReadTrace(1).Text();
  Lobby guest;
  std::vector<std::string> guestArgs = scenario.LobbyArguments(1, 2);
  // The code names the host: the guest need not know the session's name.
  guestArgs.insert(guestArgs.end(), {"--invite", code, "--session", "any-name"});
  const bool joined = open && code.size() == 19 && guest.Start(guestArgs, scenario.OutputFile(2));
  const int guestStatus = joined ? guest.Wait(RunLimit() + std::chrono::seconds(30)) : -2;
  const int hostStatus = host.Wait(RunLimit() + std::chrono::seconds(30));
  ASSERT_TRUE(open) << scenario.Report(2);
  EXPECT_EQ(hostStatus, 0) << scenario.Report(2);
  EXPECT_EQ(guestStatus, 0) << scenario.Report(2);
  EXPECT_TRUE(scenario.ReadTrace(2).InOrder({{"host", "0"}, {"scene", "80"}, {"scene", "41"}}));
}

// --- eight players ---------------------------------------------------------------------------

TEST(EightPlayers, AllStartTheBattle) {
  Scenario scenario("eight");
  // Everybody enters once in the waiting room, and the host starts once all have entered: a
  // start given before a program's waiting room opens would not reach it.
  std::string host = "timeout 180000\nwait scene 70\nwait players 8\npress shot\n";
  for (int n = 2; n <= 8; ++n) host += "wait Player" + std::to_string(n) + ".entered 1\n";
  host += "press space\nwait scene 41\nwait 3000\nquit\n";
  scenario.Script(1, host);
  for (int n = 2; n <= 8; ++n) {
    scenario.Script(n, R"(timeout 180000
wait scene 70
press shot
wait players 8
wait scene 41
wait chat Player1 : DESTROY PLAYER
wait 500
quit
)");
  }
  const int status = RunLobby(scenario, 8);
  ASSERT_EQ(status, 0) << scenario.Report(8);
  for (int n = 1; n <= 8; ++n) {
    const Trace trace = scenario.ReadTrace(n);
    EXPECT_TRUE(trace.InOrder({{"scene", "70"}, {"scene", "80"}, {"scene", "41"}, {"map", "0"}}))
        << "copy " << n << "\n"
        << trace.Text();
  }
}

}  // namespace
}  // namespace sorumedo::e2e
