// Test entry point: every test program runs with its own XDG folders in a fresh temporary
// directory (so no test touches the user's settings or logs), with SDL's headless drivers, with
// headless dialogs and
// with a discovery port of its own (so that test runs side by side, or a game left open, never
// find each other's sessions).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/game_hooks.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialogs_module.h"
#include "support/shared_state.h"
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

uint16_t ReserveDiscoveryPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
  socklen_t length = sizeof(address);
  // The port is free when the kernel hands it out; address reuse is switched on only after
  // the bind, so that the sessions' reusing sockets may share it while a plain bind anywhere
  // else (another test's reservation, any program asking for a free port) may not.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
  return ntohs(address.sin_port);  // the socket stays open until the program ends
}

}  // namespace sorumedo::testing

int main(int argc, char** argv) {
  // Before anything runs: the values ResetSharedState puts back.
  sorumedo::testing::NoteStartValues();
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
  // Every session this program or its children open through the provider list or a lobby
  // answers discovery here.
  const std::string port = std::to_string(sorumedo::testing::ReserveDiscoveryPort());
  setenv("SORUMEDO_DISCOVERY_PORT", port.c_str(), 1);

  // The game's shell, as the program installs it at start-up; a test that records some of the
  // calls upwards installs its own over it (support/test_shell.h), which puts this one back.
  sorumedo::InstallGameHooks();
  // No test opens a real dialog or message box unless it asks for the display itself; one
  // that does gets the GTK module of this build.
  sorumedo::UseHeadlessDialogs(true);
  sorumedo::UseDialogsModuleForTesting(SORUMEDO_DIALOGS_MODULE);

  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (std::getenv("SORUMEDO_KEEP_TEST_DIR") == nullptr) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  return result;
}
