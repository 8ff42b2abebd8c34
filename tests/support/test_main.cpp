// Test entry point: every test program runs with its own XDG folders in a fresh temporary
// directory (so no test touches the user's settings or logs), with SDL's headless drivers and
// with headless dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/game_hooks.h"
#include "platform/ui/dialog.h"
#include "support/test_env.h"

namespace sorumedo::testing {

std::filesystem::path TestRoot() {
  static std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorumedo-test-XXXXXX");
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    return std::filesystem::path(made);
  }();
  return root;
}

}  // namespace sorumedo::testing

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path root = sorumedo::testing::TestRoot();
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                           "XDG_RUNTIME_DIR"}) {
    const fs::path dir = root / name;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    setenv(name, dir.c_str(), 1);
  }
  setenv("HOME", root.c_str(), 1);
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (std::getenv("SDL_AUDIODRIVER") == nullptr) setenv("SDL_AUDIODRIVER", "dummy", 1);

  // No test opens a real dialog or message box unless it asks for the display itself.
  sorumedo::UseHeadlessDialogs(true);

  // The lower layers' call-outs wired as the game wires them at start-up; a test that records
  // them installs its own and puts these back with InstallGameHooks().
  sorumedo::InstallGameHooks();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (std::getenv("SORUMEDO_KEEP_TEST_DIR") == nullptr) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  return result;
}
