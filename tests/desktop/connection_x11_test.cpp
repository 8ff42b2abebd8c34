// The real GTK connection dialog in an X server of its own under a window manager (openbox),
// driven with real X input events (xdotool): another program (the game, headless, from a
// script) creates a session with the Local provider; here the player opens the provider box,
// chooses Local, sees that session appear, types a name, picks the session and joins it. Also
// the Internet host's road (Internet, an empty address, a session name typed slowly, Create)
// and a session with a very long name in a joiner's list.
//   SORUMEDO_SCREENSHOTS=<folder>  also saves connection-dialog.png and session-rows.png there
//   (with a second host, so that the list shows three kinds of row).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "assets/resources.h"
#include "base/state.h"
#include "net/connection.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "support/shared_state.h"
#include "support/older_build_host.h"
#include "support/processes.h"
#include "support/test_env.h"
#include "support/xvfb.h"

// Drives the connection dialog in a private X server with input from xdotool, while a second
// process runs the game from a script and hosts the session to join. RunConnectionDialog holds up
// the test until the dialog closes, so the player's actions run in an automation callback that
// takes one step at a time and waits for the dialog to show the result. Afterwards the test
// creates its player, which lets the host's script finish, and waits for that process to exit. The
// fixture stops whatever is still running.
extern char** environ;

namespace sorumedo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Copies the environment as it is at the call, so a DISPLAY set in SetUp reaches only programs
// started after that.
std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// Waits for xdotool to end, so that inputs arrive in the order of the calls. A failed start is not
// reported here; the dialog step then runs into its time limit.
void X(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  const pid_t pid = Spawn(args, Environment());
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// Aims at the middle of the item's width but only 8 pixels below its top edge, which in a list
// means the first row. An item at x 100 with width 60 is clicked at x 130.
void ClickAt(DialogHandle dialog, int32_t id) {
  ScreenRect r{};
  ASSERT_TRUE(DialogItemScreenRect(dialog, id, &r)) << id;
  X({"mousemove", "--sync", std::to_string(r.x + r.width / 2), std::to_string(r.y + 8), "click",
     "1"});
}

// The game program next to the test programs' folder (build/<dir>/sorumedo).
fs::path GameProgram() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "sorumedo";
}

class ConnectionDialogX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OnPath("xdotool"))
        << "xdotool is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(fs::exists(GameProgram())) << GameProgram();
    std::string display;
    std::string problem;
    ASSERT_TRUE(StartXvfb(1024, 768, &display, &server_, &problem)) << problem;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // A real window manager: it decorates, places and focuses the windows as a desktop does.
    ASSERT_TRUE(OnPath("openbox")) << "openbox is not installed (scripts/install-deps.sh installs it)";
    windowManager_ = Spawn({"openbox", "--sm-disable"}, Environment());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    UseHeadlessDialogs(false);
    ASSERT_TRUE(HaveDialogDisplay()) << "GTK cannot open the display";
    // As the game does at its start: the dialogs' icon.
    if (ResourceView icon{}; FindResource(ResourceType::kIcon, 100, &icon)) {
      SetDialogIcon(icon.data, icon.size);
    }
  }
  void TearDown() override {
    SetDialogAutomation(nullptr);
    SetMessageBoxObserver(nullptr);
    UseHeadlessDialogs(true);
    for (pid_t host : {host_, secondHost_}) {
      if (host > 0) {
        kill(host, SIGTERM);
        waitpid(host, nullptr, 0);
      }
    }
    for (pid_t pid : {windowManager_, server_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
    unsetenv("DISPLAY");
  }

  // The other program: creates the session headless and leaves once this one has joined.
  void StartHost(const std::string& room, const std::string& until = "wait players 2\nwait 300\n",
                 const std::string& player = "Alice", const std::string& folder = "x11-host") {
    const fs::path dir = TestRoot() / folder;
    fs::create_directories(dir);
    std::ofstream(dir / "script.txt")
        << "timeout 60000\ndialog click 999\ndialog wait 回線接続\ndialog choose 30251 Local\n"
           "dialog text 30255 "
        << room
        << "\ndialog text 30256 " << player << "\ndialog click 30253\n"
           "wait scene 70\n"
        << until << "quit\n";
    std::vector<std::string> env;
    for (const std::string& e : Environment()) {
      if (e.rfind("DISPLAY=", 0) != 0) env.push_back(e);
    }
    env.push_back("SORUMEDO_SCRIPT=" + (dir / "script.txt").string());
    env.push_back("SORUMEDO_TRACE=" + (dir / "trace.txt").string());
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    (folder == "x11-host" ? host_ : secondHost_) = Spawn({GameProgram().string()}, env);
    ASSERT_GT(folder == "x11-host" ? host_ : secondHost_, 0);
  }

  // Waits until the other program's trace holds text.
  bool HostTraceHas(const std::string& text, std::chrono::seconds limit) {
    const fs::path trace = TestRoot() / "x11-host" / "trace.txt";
    const auto deadline = Clock::now() + limit;
    while (true) {
      std::ifstream in(trace);
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (all.find(text) != std::string::npos) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  pid_t host_ = -1;
  pid_t secondHost_ = -1;
  Session owner_;  // the joiner's session, the test's own
};

// Each row says the players, the host and the round trip; a host of an older build is listed
// too, greyed, with the reason.
TEST_F(ConnectionDialogX11, ChooseLocalSeeTheSessionAppearAndJoinIt) {
  // A picture for the documentation gets plain names and a second host; test runs get names of
  // their own.
  const bool pictures = std::getenv("SORUMEDO_SCREENSHOTS") != nullptr;
  const std::string room = pictures ? "Alice の部屋" : "x11-room-" + std::to_string(getpid());
  const std::string olderRoom = pictures ? "古い版の部屋" : "x11-older-" + std::to_string(getpid());
  StartHost(room);
  if (pictures) StartHost("Kaz の部屋", "wait 600000\n", "Kaz", "x11-second-host");
  const char* port = std::getenv("SORUMEDO_DISCOVERY_PORT");
  ASSERT_NE(port, nullptr);
  OlderBuildHost older(olderRoom, 3, static_cast<uint16_t>(std::atoi(port)));
  ASSERT_TRUE(older.ok());
  // Give the other program's session time to exist: its trace says when it is in the game.
  const fs::path trace = TestRoot() / "x11-host" / "trace.txt";
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  auto traceHas = [&](const std::string& text) {
    std::ifstream in(trace);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
  };
  while (!traceHas("scene 70") && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(traceHas("scene 70")) << "the other program did not create its session";

  int step = 0;
  Clock::time_point since = Clock::now();
  Clock::time_point chosen{};
  double appearedAfter = -1;
  bool failed = false;
  SetDialogAutomation([&](DialogHandle top) {
    if (failed || DialogTitle(top) != "回線接続") return;
    ScreenRect shown{};
    if (!DialogScreenRect(top, &shown) || Clock::now() - since < std::chrono::milliseconds(300)) {
      return;
    }
    if (Clock::now() - since > std::chrono::seconds(60)) {
      ADD_FAILURE() << "step " << step << " never came true";
      failed = true;
      PressDialogCancel(top);
      return;
    }
    const int32_t local = 3;  // "<...>", "Internet ...", "LAN ...", "Local ..."
    switch (step) {
      case 0:  // open the provider box and take Local from its list with the keyboard
        ClickAt(top, kProviderBoxId);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        X({"key", "--delay", "80", "Down", "Down", "Down", "Return"});
        break;
      case 1:
        if (GetListSelection(top, kProviderBoxId) != local) {
          // A loaded machine may open the list after the keys went by: again.
          if (Clock::now() - since > std::chrono::seconds(4)) step = -1;
          else return;
        }
        chosen = Clock::now();
        break;
      case 2: {
        const int32_t count = ListItemCount(top, kSessionListId);
        if (count < (pictures ? 3 : 2)) return;
        int32_t hosts = 0;
        int32_t olderRows = 0;
        for (int32_t i = 0; i < count; ++i) {
          const std::string row = GetListItemText(top, kSessionListId, i);
          if (row.rfind(room + "\t1/8\tAlice\t", 0) == 0 && !IsListItemGreyed(top, kSessionListId, i)) {
            ++hosts;
          }
          if (row == olderRoom + "\t3/8\t" + kOlderVersionText && IsListItemGreyed(top, kSessionListId, i)) {
            ++olderRows;
          }
        }
        if (hosts != 1 || olderRows != 1) return;
        appearedAfter = std::chrono::duration<double>(Clock::now() - chosen).count();
        ClickAt(top, kPlayerNameEditId);
        X({"key", "ctrl+a", "BackSpace"});
        X({"type", "--delay", "40", "Bob"});
        break;
      }
      case 3:
        if (GetDialogItemText(top, kPlayerNameEditId) != "Bob") return;
        if (const char* folder = std::getenv("SORUMEDO_SCREENSHOTS")) {
          ScreenRect r{};
          DialogScreenRect(top, &r);
          const pid_t pid =
              Spawn({"import", "-window", "root", "-crop",
                     std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                         std::to_string(r.x) + "+" + std::to_string(r.y),
                     "+repage", (fs::path(folder) / "connection-dialog.png").string()},
                    Environment());
          if (pid > 0) waitpid(pid, nullptr, 0);
          // The list's rows, larger.
          ScreenRect list{};
          DialogItemScreenRect(top, kSessionListId, &list);
          const pid_t rows =
              Spawn({"import", "-window", "root", "-crop",
                     std::to_string(list.width + 8) + "x" + std::to_string(list.height + 8) + "+" +
                         std::to_string(list.x - 4) + "+" + std::to_string(list.y - 4),
                     "+repage", "-resize", "200%", (fs::path(folder) / "session-rows.png").string()},
                    Environment());
          if (rows > 0) waitpid(rows, nullptr, 0);
        }
        ClickAt(top, kSessionListId);
        break;
      case 4:
        if (GetListSelection(top, kSessionListId) < 0 || !IsDialogItemEnabled(top, kJoinButtonId)) {
          return;
        }
        ClickAt(top, kJoinButtonId);
        break;
      default:
        return;
    }
    ++step;
    since = Clock::now();
  });

  char sessionName[192] = {};
  char playerName[192] = {};
  ASSERT_EQ(RunConnectionDialog(nullptr, owner_, sessionName, playerName), 1u);
  SetDialogAutomation(nullptr);
  EXPECT_EQ(step, 5);
  RecordProperty("secondsUntilListed", std::to_string(appearedAfter));
  // The session was there before the dialog opened: it comes into the list after Local is
  // chosen, through the list's own refreshes. How soon is not checked here (a loaded machine or
  // a sanitizer makes it slow); each step has the generous deadline above.
  EXPECT_GE(appearedAfter, 0.0) << "the session is listed only once Local is chosen";
  EXPECT_STREQ(owner_.sessionContext.sessionName, room.c_str());
  EXPECT_STREQ(owner_.sessionContext.playerName, "Bob");
  EXPECT_EQ(owner_.sessionContext.isHost, 0u);
  // In the session: the other program sees a second player and leaves with 0.
  ASSERT_EQ(CreateLocalPlayer(owner_, owner_.sessionContext.playerName, nullptr, 0), 1u);
  int status = 0;
  const auto end = Clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  while ((done = waitpid(host_, &status, WNOHANG)) == 0 && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == host_) host_ = -1;
  EXPECT_TRUE(done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EndSession(owner_);
}

std::vector<std::string>* shownBoxes = nullptr;

// The README's road for a host on the Internet: Internet from the provider box, the address box
// confirmed empty with Enter (this computer), the session name typed slowly while the search
// finds nobody for several refreshes, Create clicked. No box may come up on the way (a box
// raised from the list's refresh took the keyboard and the typed name with it), and the
// session is created with every character typed.
TEST_F(ConnectionDialogX11, TheInternetHostsRoadReachesTheSessionWithTheTypedNameAndNoBox) {
  std::vector<std::string> boxes;
  shownBoxes = &boxes;
  SetMessageBoxObserver([](const char* text, const char* caption) {
    shownBoxes->push_back(std::string(caption != nullptr ? caption : "") + ": " +
                          (text != nullptr ? text : ""));
  });
  const std::string room = "roadroom" + std::to_string(getpid() % 10000);
  int step = 0;
  Clock::time_point since = Clock::now();
  Clock::time_point confirmed{};
  bool failed = false;
  SetDialogAutomation([&](DialogHandle top) {
    if (failed) return;
    ScreenRect shown{};
    if (!DialogScreenRect(top, &shown) || Clock::now() - since < std::chrono::milliseconds(300)) {
      return;
    }
    if (Clock::now() - since > std::chrono::seconds(60) || IsMessageBox(top)) {
      ADD_FAILURE() << "step " << step << (IsMessageBox(top) ? ": a box came up" : " never came true");
      failed = true;
      PressDialogCancel(top);
      return;
    }
    const int32_t internet = 1;  // "<...>", "Internet ...", "LAN ...", "Local ..."
    switch (step) {
      case 0:
        if (DialogTitle(top) != "回線接続") return;
        ClickAt(top, kProviderBoxId);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        X({"key", "--delay", "80", "Down", "Return"});
        break;
      case 1:  // the address box: left empty, confirmed with Enter
        if (DialogTitle(top) != "Internet") {
          if (Clock::now() - since > std::chrono::seconds(4)) {
            // A loaded machine may open the list after the keys went by: again.
            if (GetListSelection(top, kProviderBoxId) != internet) {
              step = -1;
              break;
            }
            // Or the keys reached the closed list: Down chose Internet there and Return
            // confirmed its address box, empty, as soon as it came up. That is this step done.
            if (DialogTitle(top) == "回線接続") break;
          }
          return;
        }
        X({"key", "Return"});
        break;
      case 2:
        if (DialogTitle(top) != "回線接続" || GetListSelection(top, kProviderBoxId) != internet) {
          return;
        }
        confirmed = Clock::now();
        ClickAt(top, kSessionNameEditId);
        X({"key", "ctrl+a", "BackSpace"});
        X({"type", "--delay", "100", room.substr(0, 4)});
        break;
      case 3:
        // The rest once the search has gone unanswered for more than three refreshes: the
        // moment a box used to come up.
        if (Clock::now() - confirmed < std::chrono::milliseconds(4500)) return;
        X({"type", "--delay", "100", room.substr(4)});
        break;
      case 4:
        if (GetDialogItemText(top, kSessionNameEditId) != room) return;
        // Searching itself before it creates is no failure: the status line says so.
        EXPECT_NE(GetDialogItemText(top, kStatusTextId).find("まだセッションがありません"),
                  std::string::npos)
            << GetDialogItemText(top, kStatusTextId);
        ClickAt(top, kCreateButtonId);
        break;
      default:
        return;
    }
    ++step;
    since = Clock::now();
  });
  char sessionName[192] = {};
  char playerName[192] = {};
  ASSERT_EQ(RunConnectionDialog(nullptr, owner_, sessionName, playerName), 1u);
  SetDialogAutomation(nullptr);
  EXPECT_EQ(step, 5);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_STREQ(owner_.sessionContext.sessionName, room.c_str());
  EXPECT_EQ(owner_.sessionContext.isHost, 1u);
  EndSession(owner_);
}

// A session named with 184 wide characters: the joiner's dialog keeps its size and stays on the
// screen, its row cut short.
TEST_F(ConnectionDialogX11, ALongSessionNameLeavesTheJoinersDialogOnTheScreen) {
  std::string room;
  for (int i = 0; i < 184; ++i) room += "長";
  StartHost(room, "wait 600000\n");
  ASSERT_TRUE(HostTraceHas("scene 70", std::chrono::seconds(60)))
      << "the other program did not create its session";
  int step = 0;
  ScreenRect before{};
  ScreenRect after{};
  std::string windowProperties;
  Clock::time_point since = Clock::now();
  // The dialog's frame as last read and since when it has stayed so: a size is taken only once
  // the window manager has settled it (a slow machine maps and sizes the window late).
  ScreenRect last{};
  Clock::time_point lastSince = Clock::now();
  const auto settled = [&](const ScreenRect& shown) {
    if (shown.x != last.x || shown.y != last.y || shown.width != last.width ||
        shown.height != last.height) {
      last = shown;
      lastSince = Clock::now();
      return false;
    }
    return Clock::now() - lastSince >= std::chrono::milliseconds(500);
  };
  SetDialogAutomation([&](DialogHandle top) {
    ScreenRect shown{};
    if (DialogTitle(top) != "回線接続" || !DialogScreenRect(top, &shown) ||
        Clock::now() - since < std::chrono::milliseconds(300)) {
      return;
    }
    if (Clock::now() - since > std::chrono::seconds(60)) {
      ADD_FAILURE() << "step " << step << " never came true";
      PressDialogCancel(top);
      return;
    }
    switch (step) {
      case 0:
        if (!settled(shown)) return;
        before = shown;
        ClickAt(top, kProviderBoxId);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        X({"key", "--delay", "80", "Down", "Down", "Down", "Return"});
        break;
      case 1:
        if (GetListSelection(top, kProviderBoxId) != 3 &&
            Clock::now() - since > std::chrono::seconds(4)) {
          step = -1;  // the list opened after the keys went by: again
          break;
        }
        if (ListItemCount(top, kSessionListId) < 1) return;
        break;
      case 2:  // the window takes whatever size it wants, then keeps it
        if (!settled(shown)) return;
        after = shown;
        windowProperties = Output("id=$(xdotool search --name '^回線接続$' | head -1) && "
                                  "xprop -id \"$id\" WM_CLASS _NET_WM_ICON | head -c 400");
        if (const char* folder = std::getenv("SORUMEDO_SCREENSHOTS")) {
          const pid_t pid =
              Spawn({"import", "-window", "root", "-crop",
                     std::to_string(shown.width) + "x" + std::to_string(shown.height) + "+" +
                         std::to_string(shown.x) + "+" + std::to_string(shown.y),
                     "+repage", (fs::path(folder) / "connection-long-name.png").string()},
                    Environment());
          if (pid > 0) waitpid(pid, nullptr, 0);
        }
        PressDialogCancel(top);
        break;
      default:
        return;
    }
    ++step;
    since = Clock::now();
  });
  char sessionName[192] = {};
  char playerName[192] = {};
  EXPECT_EQ(RunConnectionDialog(nullptr, owner_, sessionName, playerName), 2u);
  SetDialogAutomation(nullptr);
  ASSERT_EQ(step, 3);
  // One window class for every window of the game, and its icon on the dialog too.
  EXPECT_NE(windowProperties.find("WM_CLASS(STRING) = \"sorumedo\", \"sorumedo\""),
            std::string::npos)
      << windowProperties;
  EXPECT_NE(windowProperties.find("Icon ("), std::string::npos) << windowProperties;
  EXPECT_EQ(after.width, before.width) << "the dialog keeps its size";
  EXPECT_EQ(after.height, before.height);
  EXPECT_GE(after.x, 0);
  EXPECT_GE(after.y, 0);
  EXPECT_LE(after.x + after.width, 1024) << "the title and the close button stay on the screen";
  EXPECT_LE(after.y + after.height, 768);
}

}  // namespace
}  // namespace sorumedo::testing
