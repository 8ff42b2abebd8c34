// A battle started from a lobby opens no dialog, so its programs must not carry the dialogs'
// toolkit: no GTK library nor any of those it brings (GDK, Pango, Cairo, GdkPixbuf, GObject,
// GIO, ATK, epoxy, pixman), nor the dialogs' own module, may be mapped, whether linked in at
// start or opened by something on the way. Both copies get a real X display (so that a dialog
// could open if anything asked for one), and their memory maps are read during the battle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "match_harness.h"
#include "support/test_env.h"
#include "support/xvfb.h"

namespace sorumedo::e2e {
namespace {

constexpr const char* kToolkitLibraries[] = {
    "libgtk-3",   "libgdk-3", "libgdk_pixbuf", "libpango", "libcairo",  "libgio-2",
    "libgobject", "libatk",   "libatspi",      "libepoxy", "libpixman", "sorumedo-gtk",
};

// The host picks map 3 and starts once Player2 has entered; both walk and shoot a little, say
// so, and stay in the battle until the test stops them.
constexpr char kHost[] = R"(timeout 60000
wait scene 70
wait players 2
press down
press down
press down
wait map 3
press shot
wait Player2.entered 1
press space
wait scene 41
hold shot
walk right 32
release shot
note battle
wait 120000
)";

constexpr char kGuest[] = R"(timeout 60000
wait scene 70
wait players 2
wait map 3
press shot
wait scene 41
hold shot
walk left 32
release shot
note battle
wait 120000
)";

std::string Maps(pid_t pid) {
  return sorumedo::testing::ReadTextFile("/proc/" + std::to_string(pid) + "/maps");
}

TEST(TwoPlayers, ALobbyStartedBattleMapsNoToolkitLibrary) {
  // One X server each, so that both windows have the keyboard focus.
  const sorumedo::testing::XvfbServer servers[2] = {{800, 600}, {800, 600}};
  for (const auto& server : servers) ASSERT_TRUE(server.started()) << server.problem();

  Scenario scenario("no-toolkit");
  scenario.Script(1, kHost);
  scenario.Script(2, kGuest);
  std::vector<std::string> arguments = scenario.LobbyArguments(2);
  arguments.insert(arguments.end(), {"-e", "SDL_VIDEODRIVER=x11", "--env-for", "1",
                                     "DISPLAY=" + servers[0].display(), "--env-for", "2",
                                     "DISPLAY=" + servers[1].display()});
  Lobby lobby;  // stops both copies when it goes
  ASSERT_TRUE(lobby.Start(arguments, scenario.OutputFile(1)));
  const auto limit = std::chrono::seconds(90);
  ASSERT_TRUE(scenario.WaitForTrace(1, "note", "battle", limit) &&
              scenario.WaitForTrace(2, "note", "battle", limit))
      << scenario.Report(2);

  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("copy " + std::to_string(n));
    const pid_t pid = scenario.CopyPid(n);
    ASSERT_GT(pid, 0) << scenario.Output();
    const std::string maps = Maps(pid);
    ASSERT_NE(maps.find("libSDL2"), std::string::npos) << "not the game's maps:\n" << maps;
    std::string mapped;
    for (const char* library : kToolkitLibraries) {
      if (maps.find(library) != std::string::npos) mapped += std::string(" ") + library;
    }
    EXPECT_EQ(mapped, "") << "mapped in the battle:" << mapped << "\n" << maps;
  }
}

}  // namespace
}  // namespace sorumedo::e2e
