// Test entry point: every test program runs with its own XDG folders in a fresh temporary
// directory (so no test touches the user's settings or logs), with SDL's headless drivers, with
// headless dialogs and
// with a discovery port of its own (so that test runs side by side, or a game left open, never
// find each other's sessions), and without port mapping on the router.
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
  // The port must stay free on every address: a session's responder on the Internet or LAN
  // provider binds it on INADDR_ANY, which any plain socket on 127.0.0.1 and that port (an
  // ENet host or a search socket of another test, given it as a free port) would refuse. So
  // the reservation is bound on INADDR_ANY, where the kernel hands out only a port free
  // everywhere, and then connected to a peer that never sends, which moves its receiving
  // address to 127.0.0.1 and lets it take no datagram meant for a responder. A second socket
  // holds 127.0.0.2, which the connect left open. Address reuse is switched on after each
  // bind, so that the sessions' reusing sockets may share the port while a plain bind (another
  // test's reservation, any program asking for a free port) may not. No SO_REUSEPORT: a
  // responder must never be grouped with a reservation and share its datagrams with it.
  const int on = 1;
  auto bindAndShare = [&](int fd, uint32_t hostOrderAddress, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(hostOrderAddress);
    address.sin_port = htons(port);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
      std::abort();
    }
    return ntohs(address.sin_port);
  };
  const int everywhere = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const uint16_t port = bindAndShare(everywhere, INADDR_ANY, 0);
  sockaddr_in silent{};
  silent.sin_family = AF_INET;
  silent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 9: nothing sends from there
  silent.sin_port = htons(9);
  if (connect(everywhere, reinterpret_cast<sockaddr*>(&silent), sizeof(silent)) != 0) {
    std::abort();
  }
  bindAndShare(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), 0x7F000002, port);
  return port;  // the sockets stay open until the program ends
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
  // Every session this program or its children open through the provider list or a lobby
  // answers discovery here.
  const std::string port = std::to_string(sorumedo::testing::ReserveDiscoveryPort());
  setenv("SORUMEDO_DISCOVERY_PORT", port.c_str(), 1);
  // No session of a test, nor of a game a test starts, asks this machine's router for a port:
  // that would send to the real network. The port mapping tests set their router themselves,
  // and the home-network lab turns mapping back on inside its namespaces.
  setenv("SORUMEDO_PORT_MAPPING", "off", 1);
  // A host's invite code names this computer's loopback address, where the tests may send.
  setenv("SORUMEDO_INVITE_ADDRESS", "127.0.0.1", 1);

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
