// A lobby launch on the real session over loopback: one game creates the session through the
// lobby, another joins it, and a message from the guest reaches the host's receive thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/session.h"
#include "platform/lobby/directplay_lobby.h"
#include "platform/lobby/launch_settings.h"
#include "platform/system/event.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

// A session name of this test run only, so that no other session on the machine is joined.
std::string UniqueSessionName(const char* what) {
  return std::string(what) + "-" + std::to_string(getpid());
}

// Returns a lobby that already holds the given settings, ready for ConnectEx, or null if a step
// failed. The caller releases it; on failure after creation it is released here.
IDirectPlayLobby3A* LobbyWith(const LaunchSettings& settings) {
  IDirectPlayLobby3A* lobby = nullptr;
  if (CreateDirectPlayLobby(&lobby) != DP_OK) return nullptr;
  // The size depends on the settings, so the block is measured before it is allocated and written.
  const uint32_t size = SettingsBlockSize(settings);
  auto block = std::make_unique<uint8_t[]>(size);
  WriteSettingsBlock(settings, block.get(), size);
  if (lobby->SetConnectionSettings(0, 0, reinterpret_cast<ConnectionSettings*>(block.get())) !=
      DP_OK) {
    lobby->Release();
    return nullptr;
  }
  return lobby;
}

// Carries messages from the receive thread to the test's thread. The lock guards both game and
// lastFrom, and the handlers are static functions, so they reach the one shared object through
// Get.
struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> game;
  DPID lastFrom = 0;

  static Received& Get() {
    static Received r;
    return r;
  }
  static void System(Session&, const void*, uint32_t, DPID, DPID) {}
  static void Game(Session&, const void* block, uint32_t size, DPID from, DPID) {
    Received& r = Get();
    const auto* p = static_cast<const uint8_t*>(block);
    {
      std::lock_guard<std::mutex> guard(r.lock);
      // The bytes are copied because the test looks at them later, on another thread.
      r.game.emplace_back(p, p + size);
      r.lastFrom = from;
    }
    // Notified after the lock is given back, so the woken test can take it at once.
    r.changed.notify_all();
  }
};

class LobbyConnectTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Runs after every test, also after one that never started owner. The session ends before the
    // watch on it stops.
    EndSession(owner);
    shellWatch.Stop();
    // The variables belong to the whole process; left set, they would turn a later StartSession
    // into a lobby launch.
    for (const char* name : {kLobbySessionVar, kLobbyPlayerVar, kLobbyCreateVar}) unsetenv(name);
  }
  ::sorumedo::testing::ShellWatch shellWatch;
  Session owner;  // the host's session, the test's own
};

// Both games live in this process. The host takes its settings from the lobby variables, the guest
// from a settings block; only the session name brings them together.
TEST_F(LobbyConnectTest, HostThroughStartSessionGuestThroughConnectEx) {
  const std::string name = UniqueSessionName("lobby-e2e");
  // The handlers are in place before the session starts, so no message can arrive ahead of them.
  shellWatch.Start(testing::Handlers(&Received::System, &Received::Game));
  setenv(kLobbySessionVar, name.c_str(), 1);
  setenv(kLobbyPlayerVar, "host", 1);
  setenv(kLobbyCreateVar, "1", 1);
  char sessionBuffer[192] = "";
  char playerBuffer[192] = "";
  ASSERT_EQ(
      StartSession(owner, nullptr, nullptr, 8, applicationGuid, sessionBuffer, playerBuffer, 1),
      kSessionConnected);
  EXPECT_EQ(owner.sessionContext.isHost, 1u);
  EXPECT_NE(owner.sessionContext.localPlayerId, 0u);
  EXPECT_STREQ(sessionBuffer, name.c_str());
  EXPECT_STREQ(playerBuffer, "host");

  LaunchSettings guest;
  guest.sessionName = name;
  guest.playerName = "guest";
  guest.createSession = false;
  // The longest that ConnectEx looks for the session, not a fixed delay.
  guest.joinWaitMs = 5000;
  IDirectPlayLobby3A* lobby = LobbyWith(guest);
  ASSERT_NE(lobby, nullptr);
  IDirectPlay4A* session = nullptr;
  ASSERT_EQ(lobby->ConnectEx(0, &session), DP_OK);
  ASSERT_NE(session, nullptr);
  Event guestEvent;
  DPID guestId = 0;
  PlayerName guestName{"guest", nullptr};
  // Any result from 0 up is a success, so the check does not insist on DP_OK.
  ASSERT_GE(session->CreatePlayer(&guestId, &guestName, &guestEvent, nullptr, 0, 0), 0);

  const uint8_t message[] = {0x42, 1, 2, 3};
  // Sent guaranteed, so a lost packet cannot fail the test.
  ASSERT_GE(session->Send(guestId, owner.sessionContext.localPlayerId, DPSEND_GUARANTEED, message,
                          sizeof(message)),
            0);
  {
    Received& r = Received::Get();
    std::unique_lock<std::mutex> guard(r.lock);
    // The condition is checked before waiting, so a message that came earlier is not missed. The
    // lock is held again afterwards, which makes reading game and lastFrom sound.
    ASSERT_TRUE(
        r.changed.wait_for(guard, std::chrono::seconds(10), [&] { return !r.game.empty(); }));
    EXPECT_EQ(r.game.front(), std::vector<uint8_t>(message, message + sizeof(message)));
    EXPECT_EQ(r.lastFrom, guestId);
  }
  // The guest is taken down from the inside out, before TearDown ends the host's session.
  session->DestroyPlayer(guestId);
  session->Close();
  session->Release();
  lobby->Release();
}

TEST_F(LobbyConnectTest, JoiningASessionThatNeverAppearsFailsAfterTheWait) {
  LaunchSettings guest;
  guest.sessionName = UniqueSessionName("nobody-hosts-this");
  guest.playerName = "guest";
  guest.createSession = false;
  guest.joinWaitMs = 600;
  IDirectPlayLobby3A* lobby = LobbyWith(guest);
  ASSERT_NE(lobby, nullptr);
  IDirectPlay4A* session = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(lobby->ConnectEx(0, &session), 0);
  EXPECT_EQ(session, nullptr);
  // Only the lower limit is checked: giving up early is an error, while a slow machine may take
  // longer than 600 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  lobby->Release();
}

}  // namespace
}  // namespace sorumedo
