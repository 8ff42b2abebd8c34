// The help viewer as a real child process: a stand-in xdg-open on PATH that fails is noticed
// with its status, and every viewer is collected when it ends (no zombie stays behind).
#include "app/help.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/test_env.h"

namespace sorumedo {
namespace {

std::atomic<int> failedStatus{-1};
std::atomic<int> failures{0};
void RecordFailure(int status) {
  failedStatus = status;
  ++failures;
}

// Children of this process that have ended but were not collected.
int Zombies() {
  int count = 0;
  const std::string me = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    const char state = line[close + 2];
    const std::string rest = line.substr(close + 4);
    const std::string parent = rest.substr(0, rest.find(' '));
    if (parent == me && state == 'Z') ++count;
  }
  return count;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(HelpViewer, AFailingViewerIsReportedAndEveryViewerIsCollected) {
  const auto bin = sorumedo::testing::TestRoot() / "viewer-bin";
  std::filesystem::create_directories(bin);
  const auto viewer = bin / "xdg-open";
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  HelpViewers viewers;

  struct Case {
    const char* script;
    int status;  // -1: not reported
  };
  for (const Case& c : {Case{"exit 3", 3}, Case{"exit 0", -1}, Case{"kill -9 $$", 128 + 9}}) {
    SCOPED_TRACE(c.script);
    std::ofstream(viewer) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(viewer, std::filesystem::perms::owner_all);
    failedStatus = -1;
    const int before = failures.load();
    ASSERT_TRUE(viewers.Start("/nowhere/index.html", &RecordFailure));
    EXPECT_TRUE(WaitFor([&viewers] { return viewers.Running() == 0; }))
        << "the viewer was not collected";
    EXPECT_EQ(failures.load() - before, c.status < 0 ? 0 : 1);
    EXPECT_EQ(failedStatus.load(), c.status);
    EXPECT_EQ(Zombies(), 0);
  }

  // No xdg-open at all: nothing starts, and the caller is told at once.
  setenv("PATH", bin.string().c_str(), 1);
  std::filesystem::remove(viewer);
  EXPECT_FALSE(viewers.Start("/nowhere/index.html", &RecordFailure));

  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace sorumedo
