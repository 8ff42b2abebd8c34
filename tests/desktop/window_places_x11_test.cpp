// Where the game windows of several copies go on a real desktop: an X server of the test's own
// at 1,280 x 1,024 under a window manager (openbox), where two windows side by side would need
// 1,284 px with openbox's frames. Two copies started as scripts/play.sh starts them (the lobby
// tool, which gives each its place), and two copies started by hand (each through its launcher
// and connection dialog, with no place given), must each lie wholly on the screen, frame
// included, without covering the other. The frames are read as the window manager has them
// (xwininfo, xprop _NET_FRAME_EXTENTS).
//   SORUMEDO_SCREENSHOTS=<folder>  also saves play-2-windows-1280.png there.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.h"
#include "support/test_env.h"
#include "support/xvfb.h"

extern char** environ;

namespace sorumedo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The build's programs, beside the test programs' folder (build/<dir>/...).
fs::path BuildFolder() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

struct Frame {
  unsigned long id = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // the frame, right and bottom exclusive
  std::string Show() const {
    return std::to_string(id) + " (" + std::to_string(left) + "," + std::to_string(top) + ")-(" +
           std::to_string(right) + "," + std::to_string(bottom) + ")";
  }
};

// One window's frame as the window manager has it; false while it is not framed yet.
bool ReadFrame(const std::string& display, unsigned long id, Frame* frame) {
  const std::string where = "DISPLAY=" + display + " ";
  const std::string info = Output(where + "xwininfo -id " + std::to_string(id) + " 2>/dev/null");
  auto number = [&info](const std::string& label) {
    const size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
  };
  const int x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:");
  const int width = number("Width:"), height = number("Height:");
  const std::string extents =
      Output(where + "xprop -id " + std::to_string(id) + " _NET_FRAME_EXTENTS 2>/dev/null");
  const size_t equals = extents.find('=');
  if (x < 0 || width <= 0 || equals == std::string::npos) return false;
  int left = 0, right = 0, top = 0, bottom = 0;
  if (std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) !=
      4)
    return false;
  *frame = {id, x - left, y - top, x + width + right, y + height + bottom};
  return true;
}

class WindowPlacesX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "xwininfo", "xprop", "openbox"}) {
      ASSERT_TRUE(OnPath(tool)) << tool
                                << " is not installed (scripts/install-deps.sh installs it)";
    }
    std::string problem;
    ASSERT_TRUE(StartXvfb(kScreenWidth, kScreenHeight, &display_, &server_, &problem)) << problem;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      // (The test programs' own SDL is headless; the copies' windows are real.)
      if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
          entry.rfind("SDL_VIDEODRIVER=", 0) != 0)
        environment_.push_back(entry);
    }
    environment_.push_back("DISPLAY=" + display_);
    // The places copies hold are this test's own.
    const fs::path runtime = TestRoot() / "places-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    environment_.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    for (const char* e :
         {"GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "SDL_AUDIODRIVER=dummy", "SORUMEDO_FULL_SCREEN=0"}) {
      environment_.push_back(e);
    }
    children_.push_back(Spawn({"openbox", "--sm-disable"}, environment_));
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Output("DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
               .find("window id") == std::string::npos) {
      ASSERT_LT(Clock::now(), deadline) << "openbox did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  void TearDown() override {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      if (*it > 0) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
      }
    }
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  // Waits until every trace says its copy is in the waiting room (its window made and placed).
  void WaitForTheWaitingRooms(const std::vector<fs::path>& traces) {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    for (const fs::path& trace : traces) {
      while (Slurp(trace).find("scene 70") == std::string::npos) {
        ASSERT_LT(Clock::now(), deadline) << trace << " never reached the waiting room:\n"
                                          << Slurp(trace);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }

  // Reads the game windows' frames until there are `count`, each wholly on the screen and none
  // covering another (the window manager frames and moves each in its own time); fails with
  // what it saw last when that never comes.
  std::vector<Frame> WindowsApart(size_t count) {
    std::string seen;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      std::vector<Frame> frames;
      std::istringstream ids(Output("DISPLAY=" + display_ +
                                    " xdotool search --onlyvisible --name 'そるめーど - ' "
                                    "2>/dev/null"));
      seen.clear();
      bool good = true;
      for (unsigned long id = 0; ids >> id;) {
        Frame frame;
        if (!ReadFrame(display_, id, &frame)) {
          good = false;
          seen += "window " + std::to_string(id) + " not framed yet\n";
          continue;
        }
        seen += frame.Show() + "\n";
        good = good && frame.left >= 0 && frame.top >= 0 && frame.right <= kScreenWidth &&
               frame.bottom <= kScreenHeight;
        for (const Frame& other : frames) {
          good = good && !(frame.left < other.right && other.left < frame.right &&
                           frame.top < other.bottom && other.top < frame.bottom);
        }
        frames.push_back(frame);
      }
      if (good && frames.size() == count) return frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ADD_FAILURE() << "the " << count << " game windows never lay apart on the " << kScreenWidth
                  << " x " << kScreenHeight << " screen; last seen:\n"
                  << seen;
    return {};
  }

  std::vector<std::string> environment_;
  std::string display_;
  pid_t server_ = -1;
  std::vector<pid_t> children_;
};

TEST_F(WindowPlacesX11, TwoCopiesFromTheLobbyLieApartOnA1280By1024Screen) {
  const fs::path dir = TestRoot() / "places-lobby";
  fs::create_directories(dir);
  // Each copy stays in the waiting room until the test ends it.
  std::ofstream(dir / "script.txt") << "wait 280000\nquit\n";
  const fs::path build = BuildFolder();
  children_.push_back(
      Spawn({(build / "tools/lobby/lobby").string(), "--program", (build / "sorumedo").string(),
             "-n", "2", "--session", "places-" + std::to_string(getpid()), "--join-wait", "60000",
             "-e", "SORUMEDO_SCRIPT=" + (dir / "script.txt").string(), "-e",
             "SORUMEDO_TRACE=" + (dir / "trace{n}.txt").string(), "-e",
             "XDG_CONFIG_HOME=" + (dir / "config").string()},
            environment_));
  ASSERT_GT(children_.back(), 0);
  WaitForTheWaitingRooms({dir / "trace1.txt", dir / "trace2.txt"});
  const std::vector<Frame> frames = WindowsApart(2);
  ASSERT_EQ(frames.size(), 2u);
  if (const char* folder = std::getenv("SORUMEDO_SCREENSHOTS")) {
    Output("DISPLAY=" + display_ + " import -window root '" +
           (fs::path(folder) / "play-2-windows-1280.png").string() + "'");
  }
}

TEST_F(WindowPlacesX11, TwoCopiesStartedByHandTakePlacesOfTheirOwn) {
  std::vector<fs::path> traces;
  for (int copy = 1; copy <= 2; ++copy) {
    const fs::path dir = TestRoot() / ("places-hand-" + std::to_string(copy));
    fs::create_directories(dir);
    // The launcher's Start, the Local provider, a session of its own, Create; then the
    // waiting room until the test ends it.
    std::ofstream(dir / "script.txt")
        << "timeout 60000\ndialog click 999\ndialog wait 回線接続\ndialog choose 30251 Local\n"
           "dialog text 30255 hand-"
        << getpid() << "-" << copy << "\ndialog text 30256 Player" << copy
        << "\ndialog click 30253\nwait scene 70\nwait 280000\nquit\n";
    std::vector<std::string> env = environment_;
    env.push_back("SORUMEDO_SCRIPT=" + (dir / "script.txt").string());
    env.push_back("SORUMEDO_TRACE=" + (dir / "trace.txt").string());
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    children_.push_back(Spawn({(BuildFolder() / "sorumedo").string()}, env));
    ASSERT_GT(children_.back(), 0);
    traces.push_back(dir / "trace.txt");
  }
  WaitForTheWaitingRooms(traces);
  EXPECT_EQ(WindowsApart(2).size(), 2u);
}

}  // namespace
}  // namespace sorumedo::testing
