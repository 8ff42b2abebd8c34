/*
 * Drives session start-up, message draining and shutdown against fakes, then once over a real
 * local connection. StartSession is run along its two routes, lobby and dialog; for failures the
 * tests check the result code, that the Session holds nothing afterwards and that what was made is
 * released in the right order. Once a session is up, tests queue messages in the fake, signal
 * receiveEvent and read HandlerLog to see what the receive thread delivered. The drain, player and
 * group tests skip StartSession and work on a Session whose directPlay is set by hand. HandlerLog,
 * currentLobby and the groupId behind GameLock outlive a single test, so fixtures reset them.
 */
#include "net/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error_log.h"
#include "base/state.h"
#include "match/handlers.h"
#include "net/connection.h"
#include "net/net_fakes.h"
#include "platform/system/event.h"
#include "platform/ui/message_box.h"
#include "session/session_harness.h"
#include "support/parked_thread.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

using testing::FakeLobby;
using testing::HandlerLog;
using testing::LoggingDirectPlay;

// The lobby factory takes nothing but an out pointer, so the lobby it should hand out has to be
// reachable from a global.
FakeLobby* currentLobby = nullptr;
HRESULT MakeFakeLobby(IDirectPlayLobby3A** out) {
  // A null pointer plays the part of a machine where the lobby object cannot be made; StartSession
  // answers that with code 2.
  if (currentLobby == nullptr) return DPERR_UNAVAILABLE;
  *out = currentLobby;
  return DP_OK;
}

// The state a Session must be in after a failed start or an end: no thread, no events, no
// DirectPlay or lobby object, no player id and no names.
void ExpectNothingLeft(const Session& owner) {
  EXPECT_FALSE(ReceiveThreadRunning(owner));
  EXPECT_EQ(owner.sessionContext.receiveEvent, nullptr);
  EXPECT_EQ(owner.stopEvent, nullptr);
  EXPECT_EQ(owner.directPlay, nullptr);
  EXPECT_EQ(owner.directPlayLobby, nullptr);
  EXPECT_EQ(owner.sessionContext.localPlayerId, 0u);
  EXPECT_EQ(owner.sessionContext.sessionName, nullptr);
  EXPECT_EQ(owner.sessionContext.playerName, nullptr);
}

// Fixture for whole starts and ends. owner is declared first and so destroyed last, after the
// fakes it points to; TearDown therefore has to end the session while the fakes are still alive.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HandlerLog is one object for the whole process, so calls from an earlier test would
    // otherwise count here.
    HandlerLog::Get().Clear();
    shellWatch.Start(testing::Handlers(&HandlerLog::System, &HandlerLog::Game));
    lobby.settings.sessionName = "arena";
    lobby.settings.playerName = "ayu";
    lobby.settings.maxPlayers = 4;
    lobby.session = &session;
    currentLobby = &lobby;
    owner.seams.lobbyFactory = &MakeFakeLobby;
    // groupId is shared by the whole program and may still hold the group of an earlier test.
    GameLock()->groupId = 0;
  }
  void TearDown() override {
    // Comes first, while the fakes and the handlers still exist, because a receive thread may be
    // running. Ending a session that a test has already ended is harmless.
    EndSession(owner);
    // An injected failure or dialog can remain set when an ASSERT leaves a test early, so both are
    // reset here.
    InjectStartFailure(owner, StartFailure::kNone);
    SetConnectionDialog(owner, nullptr);
    currentLobby = nullptr;
    shellWatch.Stop();
  }
  // The last argument, 1, picks the lobby route; the dialog tests pass 0. The 8 is the caller's
  // player limit, which the lobby's own setting of 4 replaces.
  uint32_t StartFromLobby() {
    return StartSession(owner, nullptr, nullptr, 8, applicationGuid, sessionBuffer, playerBuffer,
                        1);
  }

  Session owner;  // the session under test, the test's own
  LoggingDirectPlay session;
  FakeLobby lobby;
  // Both buffers start with recognisable text, so a test can tell whether a failed start wrote to
  // them.
  char sessionBuffer[192] = "old session";
  char playerBuffer[192] = "old player";
  ::sorumedo::testing::ShellWatch shellWatch;
};

TEST_F(SessionTest, LobbyFlagWithoutALobbyReturns3AndLeavesNothingBehind) {
  // The real lobby object, reading an environment that no lobby filled.
  owner.seams.lobbyFactory = nullptr;
  // Clears a value that the test process may have inherited, which could make the real lobby
  // object believe it was launched.
  unsetenv("SORUMEDO_LOBBY_SESSION");
  EXPECT_EQ(StartFromLobby(), kSessionNotLobbied);
  ExpectNothingLeft(owner);
  EXPECT_STREQ(sessionBuffer, "old session");
  EXPECT_STREQ(playerBuffer, "old player");
}

TEST_F(SessionTest, LobbyLaunchThatCreatesMakesTheHost) {
  lobby.settings.createSession = true;
  ASSERT_EQ(StartFromLobby(), kSessionConnected);
  EXPECT_EQ(owner.directPlay, &session);
  EXPECT_EQ(owner.directPlayLobby, &lobby);
  EXPECT_EQ(lobby.setCalls, 1);
  EXPECT_EQ(owner.sessionContext.isHost, 1u);
  // 4 comes from the lobby settings, not from the 8 passed by StartFromLobby.
  EXPECT_EQ(owner.sessionContext.maxPlayers, 4u);
  // The fake gives its first created player the id 100; other tests rely on the same number.
  EXPECT_EQ(owner.sessionContext.localPlayerId, 100u);
  EXPECT_STREQ(owner.sessionContext.sessionName, "arena");
  EXPECT_STREQ(owner.sessionContext.playerName, "ayu");
  EXPECT_STREQ(sessionBuffer, "arena");
  EXPECT_STREQ(playerBuffer, "ayu");
  EXPECT_TRUE(ReceiveThreadRunning(owner));
}

// createSession alone decides the host flag on the lobby route: with the same names and limit as
// the hosting test, isHost stays 0.
TEST_F(SessionTest, LobbyLaunchThatJoinsIsNotHost) {
  lobby.settings.createSession = false;
  ASSERT_EQ(StartFromLobby(), kSessionConnected);
  EXPECT_EQ(owner.sessionContext.isHost, 0u);
}

TEST_F(SessionTest, LobbyNamesLongerThanTheBuffersAreCutAtACharacter) {
  // 100 three-byte characters do not fit 192 bytes: 63 whole ones do.
  std::string name;
  // 85 characters of 3 bytes make 255 bytes, well over the 192-byte buffer.
  for (int i = 0; i < 85; ++i) name += "\xE3\x81\x82";  // あ
  lobby.settings.sessionName = name;
  ASSERT_EQ(StartFromLobby(), kSessionConnected);
  // One byte of the 192 is for the terminator, leaving 191. 63 characters take 189; a 64th would
  // need 192, so the copy stops before it instead of splitting it.
  EXPECT_EQ(std::strlen(sessionBuffer), 63u * 3);
  EXPECT_EQ(std::string(sessionBuffer), name.substr(0, 63 * 3));
  // Only the caller's buffer is cut; the session context keeps the full 255 bytes.
  EXPECT_STREQ(owner.sessionContext.sessionName, name.c_str());
}

// Walks the lobby route in order and breaks one step per case. Codes 2 to 7 name the step that
// failed; a failed player creation gives 0, the general failure.
TEST_F(SessionTest, EachLobbyStepFailureReturnsItsCodeAndCleansUp) {
  struct Case {
    const char* what;
    void (*breakIt)(FakeLobby&, LoggingDirectPlay&);
    uint32_t code;
  };
  const Case cases[] = {
      {"no lobby object", [](FakeLobby&, LoggingDirectPlay&) { currentLobby = nullptr; }, 2},
      {"not lobbied", [](FakeLobby& l, LoggingDirectPlay&) { l.sizeResult = DPERR_NOTLOBBIED; }, 3},
      {"size query fails",
       [](FakeLobby& l, LoggingDirectPlay&) { l.sizeResult = DPERR_INVALIDPARAMS; }, 4},
      {"settings fail", [](FakeLobby& l, LoggingDirectPlay&) { l.getResult = DPERR_GENERIC; }, 5},
      {"set fails", [](FakeLobby& l, LoggingDirectPlay&) { l.setResult = DPERR_GENERIC; }, 6},
      {"connect fails",
       [](FakeLobby& l, LoggingDirectPlay&) { l.connectResult = DPERR_NOSESSIONS; }, 7},
      {"player fails",
       [](FakeLobby&, LoggingDirectPlay& s) { s.createPlayerResult = DPERR_CANTCREATEPLAYER; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own lobby and session, so release counts start at zero and no broken
    // result carries over to the next case.
    FakeLobby fresh;
    fresh.settings = lobby.settings;
    LoggingDirectPlay freshSession;
    fresh.session = &freshSession;
    currentLobby = &fresh;
    // Must run after currentLobby is set, because the first case works by clearing that pointer
    // again.
    c.breakIt(fresh, freshSession);
    EXPECT_EQ(StartFromLobby(), c.code);
    ExpectNothingLeft(owner);
    // Whatever was made is released exactly once.
    EXPECT_EQ(fresh.releaseCalls, c.code == 2 ? 0 : 1);
    // ConnectEx hands out the session object, so cases 2 to 7 fail before there is one to release.
    // Only the player failure, code 0, comes after it.
    EXPECT_EQ(freshSession.releaseCalls, c.code == 0 ? 1 : 0);
    // The names are copied out only on success, so the caller's text survives a failure at each of
    // these steps.
    EXPECT_STREQ(sessionBuffer, "old session");
  }
}

// The two events and the thread are made before the lobby object. Each later failure must also
// undo the earlier ones: a thread that cannot start leaves two events to close.
TEST_F(SessionTest, NoEventOrThreadGivesOutOfMemoryAndLeavesNothing) {
  for (StartFailure failure :
       {StartFailure::kReceiveEvent, StartFailure::kStopEvent, StartFailure::kThread}) {
    InjectStartFailure(owner, failure);
    EXPECT_EQ(StartFromLobby(), E_OUTOFMEMORY);
    InjectStartFailure(owner, StartFailure::kNone);
    ExpectNothingLeft(owner);
    EXPECT_EQ(lobby.releaseCalls, 0);  // it never got as far as the lobby
  }
}

// Both name copies come after the player is created, so backing out needs one step more than the
// lobby failures do.
TEST_F(SessionTest, NameCopyFailuresDestroyThePlayerThatWasMade) {
  const struct {
    StartFailure failure;
    uint32_t code;
  } cases[] = {{StartFailure::kSessionNameCopy, 8}, {StartFailure::kPlayerNameCopy, 9}};
  for (const auto& c : cases) {
    // A new session per case keeps the log to the calls of that case alone.
    LoggingDirectPlay fresh;
    lobby.session = &fresh;
    InjectStartFailure(owner, c.failure);
    EXPECT_EQ(StartFromLobby(), c.code);
    InjectStartFailure(owner, StartFailure::kNone);
    ExpectNothingLeft(owner);
    // The player must go before the session closes, and Release comes last because the object is
    // still needed for the two calls before it.
    EXPECT_EQ(fresh.log, (std::vector<std::string>{"DestroyPlayer 100", "Close", "Release"}));
  }
}

TEST_F(SessionTest, ReleaseStopsTheThreadThenDestroysClosesAndReleasesInOrder) {
  ASSERT_EQ(StartFromLobby(), kSessionConnected);
  // Saved now because EndSession resets the id to 0, and the expected log line needs it.
  const DPID player = owner.sessionContext.localPlayerId;
  EXPECT_EQ(EndSession(owner), 1u);
  ExpectNothingLeft(owner);
  const std::vector<std::string> expected = {"DestroyPlayer " + std::to_string(player), "Close",
                                             "Release"};
  EXPECT_EQ(session.log, expected);
  EXPECT_EQ(lobby.releaseCalls, 1);
  // A second end finds nothing to do.
  EXPECT_EQ(EndSession(owner), 1u);
  // Still three entries: the second end must not touch an object that was already released.
  EXPECT_EQ(session.log.size(), 3u);
}

// Stand-ins for the connection dialog: each ends the way its name says.
LoggingDirectPlay* dialogSession = nullptr;
uint32_t DialogFails(void*, Session& owner, std::span<char>, std::span<char>) { return 0; }
// Returns the cancel code 2 with both names already set, so StartSession has to clear names even
// though no session was ever opened.
uint32_t DialogCancelled(void*, Session& owner, std::span<char>, std::span<char>) {
  // The dialog names the session before it gives up.
  owner.sessionContext.sessionName = CopyText("typed");
  owner.sessionContext.playerName = CopyText("me");
  return 2;
}
// Returns 1, connected, with the names taken from the caller's buffers. It makes no player, so
// localPlayerId stays 0 until CreateLocalPlayer runs.
uint32_t DialogConnects(void*, Session& owner, std::span<char> session, std::span<char> player) {
  owner.directPlay = dialogSession;
  owner.sessionContext.isHost = 1;
  owner.sessionContext.sessionName = CopyText(session.data());
  owner.sessionContext.playerName = CopyText(player.data());
  return 1;
}

TEST_F(SessionTest, DialogFailureAndCancelLeaveNothing) {
  for (ConnectionDialog dialog : {&DialogFails, &DialogCancelled}) {
    SetConnectionDialog(owner, dialog);
    // A dialog result of 0 becomes kSessionFailed and 2 becomes kSessionCancelled; the caller can
    // tell the two apart although the cleanup is the same.
    const uint32_t expected = dialog == &DialogFails ? kSessionFailed : kSessionCancelled;
    EXPECT_EQ(
        StartSession(owner, nullptr, nullptr, 8, applicationGuid, sessionBuffer, playerBuffer, 0),
        expected);
    ExpectNothingLeft(owner);
    EXPECT_EQ(lobby.releaseCalls, 0);  // the dialog path makes no lobby object
  }
  SetConnectionDialog(owner, nullptr);
}

// Unlike the lobby route, the dialog route has no lobby object, leaves the player to a later call
// and keeps the caller's limit of 8.
TEST_F(SessionTest, DialogConnectionKeepsTheSessionAndNoPlayerYet) {
  dialogSession = &session;
  SetConnectionDialog(owner, &DialogConnects);
  ASSERT_EQ(
      StartSession(owner, nullptr, nullptr, 8, applicationGuid, sessionBuffer, playerBuffer, 0),
      kSessionConnected);
  SetConnectionDialog(owner, nullptr);
  EXPECT_EQ(owner.directPlay, &session);
  EXPECT_EQ(owner.directPlayLobby, nullptr);
  EXPECT_EQ(owner.sessionContext.localPlayerId, 0u);
  EXPECT_EQ(owner.sessionContext.maxPlayers, 8u);
  EXPECT_EQ(owner.sessionContext.applicationGuid, applicationGuid);
  EXPECT_STREQ(owner.sessionContext.sessionName, "old session");
  EXPECT_TRUE(ReceiveThreadRunning(owner));
  // Start-up then makes the player; the end destroys it before closing.
  ASSERT_EQ(CreateLocalPlayer(owner, owner.sessionContext.playerName, nullptr, 0), 1u);
  EndSession(owner);
  EXPECT_EQ(session.log, (std::vector<std::string>{"DestroyPlayer 100", "Close", "Release"}));
}

TEST_F(SessionTest, DirectPlayErrorsGoToAMessageBoxWithTheirCaption) {
  // Static because the observer below captures nothing and can still reach it. It keeps its
  // contents between runs of the test, hence the clear.
  static std::vector<std::string> shown;
  shown.clear();
  SetMessageBoxObserver([](const char* text, const char* caption) {
    shown.push_back(std::string(caption) + "|" + text);
  });
  ShowDirectPlayError(owner, "接続に失敗しました。");
  SetMessageBoxObserver(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"DirectPlay Error|接続に失敗しました。"}));
}

TEST_F(SessionTest, ABurstAfterOneSignalIsDrainedInOneWakeUp) {
  ASSERT_EQ(StartFromLobby(), kSessionConnected);
  // All forty are queued before the single Set, so one wake-up has to find them all; draining one
  // message per signal would leave 39 waiting.
  for (uint8_t i = 0; i < 40; ++i) session.Push(7, 100, {i, i, i});
  owner.sessionContext.receiveEvent->Set();
  ASSERT_EQ(HandlerLog::Get().WaitFor(40), 40u);
  for (uint8_t i = 0; i < 40; ++i) {
    EXPECT_EQ(HandlerLog::Get().calls[i].block, std::vector<uint8_t>({i, i, i}));
  }
  // Ends the receive thread before the log is read. WaitFor returns at the fortieth message, which
  // can be before the closing DPERR_NOMESSAGES entry is logged.
  EndSession(owner);
  // One size query, forty messages, one "no messages": a single drain.
  std::lock_guard<std::mutex> guard(session.lock);
  // 1 + 40 + 1 = 42. All messages are 3 bytes long, so the first buffer fits them all and no
  // further size query appears; a second drain would add entries.
  ASSERT_EQ(session.receiveLog.size(), 42u);
  EXPECT_EQ(session.receiveLog.back().result, DPERR_NOMESSAGES);
}

// Counts the system messages the real handler has taken, with nothing that orders the test's
// thread after the receive thread (a relaxed counter), so that ThreadSanitizer sees whether
// what the test does next is ordered by the game lock alone.
std::atomic<int> systemMessagesHandled{0};
// Counts after the real handler returns, so a count of n means that n messages are fully handled,
// not just received.
void CountedSystemMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to) {
  HandleSystemMessage(session, block, size, from, to);
  systemMessagesHandled.fetch_add(1, std::memory_order_relaxed);
}

// The receive thread runs from the start of the session: it reads the game group's id (changed
// group data) and writes the host flag (DPSYS_HOST) under the game lock, so start-up writes
// them under that lock too. Under ThreadSanitizer a write outside the lock is reported here.
TEST_F(SessionTest, StartUpSharesTheGroupIdAndTheHostFlagUnderTheGameLock) {
  systemMessagesHandled = 0;
  // The counting handler is set before the session starts, so the receive thread meets it from its
  // first message.
  shellWatch.Start(testing::Handlers(&CountedSystemMessage, &HandlerLog::Game));
  ASSERT_TRUE(GameLock()->AllocateChatLine());
  ASSERT_EQ(StartFromLobby(), kSessionConnected);
  // Hands one system block to the receive thread and waits until the handler has taken it.
  const auto handle = [&](const void* block, size_t size, int count) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    session.Push(DPID_SYSMSG, owner.sessionContext.localPlayerId,
                 std::vector<uint8_t>(bytes, bytes + size));
    owner.sessionContext.receiveEvent->Set();
    // A limit on the wait: if the message never arrives, handle returns false and the ASSERT fails
    // instead of the test hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (systemMessagesHandled.load(std::memory_order_relaxed) < count &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return systemMessagesHandled.load(std::memory_order_relaxed) == count;
  };
  // Changed group data: the handler compares its id with groupId; then the group is made.
  SysSetPlayerOrGroupData data{};
  data.type = DPSYS_SETPLAYERORGROUPDATA;
  data.playerType = DPPLAYERTYPE_GROUP;
  // groupId is still 0 here, so 900 matches no group of ours. What matters is that the handler
  // reads groupId on the receive thread.
  data.id = 900;
  data.dataSize = 2;
  data.data[0] = 3;
  data.data[1] = kPhaseNoBattle;
  // The block ends right after the two data bytes, so its size is the offset of data plus 2 and
  // not the size of the whole struct.
  ASSERT_TRUE(handle(&data, offsetof(SysSetPlayerOrGroupData, data) + 2, 1));
  // Writes groupId from the test's thread, after the receive thread has read it; the game lock has
  // to order the two.
  ASSERT_EQ(CreateGameGroup(owner), DP_OK);
  // The session makes this program host; then start-up records how it opened the session.
  const SysHost host{DPSYS_HOST};
  ASSERT_TRUE(handle(&host, sizeof(host), 2));
  // Writes isHost, which the DPSYS_HOST message has just written on the receive thread.
  ASSERT_EQ(CreateSession(&session, "arena", &owner.sessionContext), DP_OK);
  // Held for both checks, because the receive thread runs until TearDown ends the session.
  MatchLock guard = GameLock();
  EXPECT_NE(GameLock()->groupId, 0u);
  EXPECT_EQ(owner.sessionContext.isHost, 1u);
}

TEST_F(SessionTest, MessagesBeforeThePlayerExistsWaitForTheSignal) {
  ASSERT_EQ(StartFromLobby(), kSessionConnected);
  // A signal with nothing queued shows which thread receives; it drains nothing and waits again.
  owner.sessionContext.receiveEvent->Set();
  // Waits until Receive has been called from a thread other than this one, which gives the thread
  // id that the parking checks need.
  ASSERT_TRUE(testing::WaitUntil([&] {
    const pid_t tid = session.receiverTid.load();
    return tid != 0 && tid != testing::ThisThreadId();
  }));
  // Nothing drains without a signal: once the receive thread sleeps with no time limit, only a
  // signal can wake it, however long the message waits.
  ASSERT_TRUE(testing::WaitUntilParked(session.receiverTid.load()));
  // Queued without a signal, so the receive thread must stay asleep and the handler log must stay
  // empty until the Set below.
  session.Push(7, 100, {1});
  EXPECT_TRUE(testing::ParkedWithoutTimeLimit(session.receiverTid.load()));
  EXPECT_EQ(HandlerLog::Get().Size(), 0u);
  owner.sessionContext.receiveEvent->Set();
  EXPECT_EQ(HandlerLog::Get().WaitFor(1), 1u);
}

// Fixture for DrainMessages alone. No receive thread exists: the drain runs on the test's own
// thread, so both logs are complete when it returns and can be read without their locks.
class DrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandlerLog::Get().Clear();
    shellWatch.Start(testing::Handlers(&HandlerLog::System, &HandlerLog::Game));
    owner.directPlay = &session;
  }
  void TearDown() override {
    // Takes the fake away from owner, which is destroyed after session and must not be left
    // pointing at it.
    owner.directPlay = nullptr;
    shellWatch.Stop();
  }
  Session owner;
  LoggingDirectPlay session;
  ::sorumedo::testing::ShellWatch shellWatch;
};

// Each message costs one Receive when it fits the size given and two when it does not. Lengths 4,
// 2 and 10 thus take 2 + 1 + 2 calls, and a last one finds the queue empty: six in all.
TEST_F(DrainTest, ALongerMessageIsFetchedIntoANewBufferOfExactlyItsSize) {
  session.Push(5, 9, std::vector<uint8_t>(4, 0xAA));
  session.Push(5, 9, std::vector<uint8_t>(2, 0xBB));
  session.Push(5, 9, std::vector<uint8_t>(10, 0xCC));
  DrainMessages(owner);

  struct Expected {
    bool hadBuffer;
    uint32_t sizeIn;
    HRESULT result;
  };
  // The size told to Receive is the last message's length, so the 10-byte message after the
  // 2-byte one needs a new buffer even though the first buffer held 4.
  const Expected expected[] = {
      {false, 0, DPERR_BUFFERTOOSMALL}, {true, 4, DP_OK},  {true, 4, DP_OK},
      {true, 2, DPERR_BUFFERTOOSMALL},  {true, 10, DP_OK}, {true, 10, DPERR_NOMESSAGES},
  };
  ASSERT_EQ(session.receiveLog.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(session.receiveLog[i].hadBuffer, expected[i].hadBuffer);
    EXPECT_EQ(session.receiveLog[i].sizeIn, expected[i].sizeIn);
    EXPECT_EQ(session.receiveLog[i].result, expected[i].result);
  }
  // The two DPERR_BUFFERTOOSMALL answers reach no handler; only the three complete messages do.
  ASSERT_EQ(HandlerLog::Get().calls.size(), 3u);
  EXPECT_EQ(HandlerLog::Get().calls[2].block, std::vector<uint8_t>(10, 0xCC));
}

// The sender id alone picks the handler, never the bytes: the first two messages carry the same
// block and go different ways.
TEST_F(DrainTest, SystemMessagesGoOnlyToTheSystemHandler) {
  // A system block that looks like a game message still goes to the system handler.
  session.Push(DPID_SYSMSG, 9, {0x01, 0x00, 0x00, 0x00});
  session.Push(33, 9, {0x01, 0x00, 0x00, 0x00});
  session.Push(DPID_SYSMSG, 9, {0x05, 0x00, 0x00, 0x00, 0x01});
  DrainMessages(owner);
  auto& calls = HandlerLog::Get().calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].system);
  EXPECT_EQ(calls[0].from, 0u);
  EXPECT_EQ(calls[0].to, 9u);
  EXPECT_FALSE(calls[1].system);
  EXPECT_EQ(calls[1].from, 33u);
  EXPECT_TRUE(calls[2].system);
  EXPECT_EQ(calls[2].block.size(), 5u);
}

TEST_F(DrainTest, EachDrainStartsWithoutABuffer) {
  session.Push(5, 9, {1, 2});
  DrainMessages(owner);
  session.Push(5, 9, {3, 4});
  DrainMessages(owner);
  // Three calls per drain: size query, message, no more messages. Index 3 is therefore the first
  // call of the second drain, and it must again come without a buffer and with size 0.
  ASSERT_EQ(session.receiveLog.size(), 6u);
  EXPECT_FALSE(session.receiveLog[3].hadBuffer);
  EXPECT_EQ(session.receiveLog[3].sizeIn, 0u);
  EXPECT_EQ(HandlerLog::Get().calls.size(), 2u);
}

// Fixture for the player and group calls, with no thread and no handlers. Instead of messages,
// shellWatch collects the error reports, which the failure tests compare word for word.
class PlayerAndGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.directPlay = &session;
    owner.sessionContext = SessionContext{};
    GameLock()->groupId = 0;
    shellWatch.Start([this](const char* message, uint32_t) { reports.push_back(message); });
  }
  void TearDown() override {
    // Cleared before the members are destroyed, because session goes before owner does.
    owner.directPlay = nullptr;
    owner.sessionContext = SessionContext{};
    shellWatch.Stop();
  }
  Session owner;
  LoggingDirectPlay session;
  std::vector<std::string> reports;
  ::sorumedo::testing::ShellWatch shellWatch;
};

TEST_F(PlayerAndGroupTest, LocalPlayerAndItsData) {
  ASSERT_EQ(CreateLocalPlayer(owner, "ayu", nullptr, 0), 1u);
  EXPECT_EQ(owner.sessionContext.localPlayerId, 100u);
  const PlayerDataBlock data{0, 0};
  ASSERT_EQ(SetLocalPlayerData(owner, &data, sizeof(data)), 1u);
  ASSERT_EQ(session.playerDataWrites.size(), 1u);
  EXPECT_EQ(session.playerDataWrites[0].id, 100u);
  EXPECT_EQ(session.playerDataWrites[0].data.size(), 2u);
  EXPECT_EQ(session.playerDataWrites[0].flags, 0u);
  EXPECT_TRUE(reports.empty());
}

// Each failure returns 0 and reports its own text once, and a failed creation leaves localPlayerId
// at 0.
TEST_F(PlayerAndGroupTest, FailuresAreReportedAndReturn0) {
  session.createPlayerResult = DPERR_CANTCREATEPLAYER;
  session.setPlayerDataResult = DPERR_INVALIDPLAYER;
  const PlayerDataBlock data{0, 0};
  EXPECT_EQ(CreateLocalPlayer(owner, "ayu", nullptr, 0), 0u);
  EXPECT_EQ(owner.sessionContext.localPlayerId, 0u);
  EXPECT_EQ(SetLocalPlayerData(owner, &data, sizeof(data)), 0u);
  EXPECT_EQ(reports, (std::vector<std::string>{"Failed CreatePlayer DXCTRL",
                                               "Failed SetPlayerData DXCTRL"}));
  // Without a session object nothing is tried and nothing reported.
  owner.directPlay = nullptr;
  reports.clear();
  EXPECT_EQ(CreateLocalPlayer(owner, "ayu", nullptr, 0), 0u);
  EXPECT_EQ(SetLocalPlayerData(owner, &data, sizeof(data)), 0u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(PlayerAndGroupTest, HostCreatesTheGroupWithNoBattlePhase) {
  ASSERT_EQ(CreateGameGroup(owner), DP_OK);
  // No player has been made in this test, so the group takes the fake's first id, 100.
  EXPECT_EQ(GameLock()->groupId, 100u);
  EXPECT_EQ(session.groupData[GameLock()->groupId], (std::vector<uint8_t>{0, kPhaseNoBattle}));
  // CreateGameGroup needs no player, but joining does, so an id is set by hand. The join is logged
  // as group first, then player.
  owner.sessionContext.localPlayerId = 7;
  ASSERT_EQ(JoinGameGroup(owner), DP_OK);
  EXPECT_EQ(session.groupJoins, (std::vector<std::pair<DPID, DPID>>{{100, 7}}));
}

// The search must pass over entry 3, which is a player, and stop at 41 without going on to the
// second group, 42.
TEST_F(PlayerAndGroupTest, OthersFindTheFirstGroup) {
  session.entries = {
      {3, DPPLAYERTYPE_PLAYER, "p"}, {41, DPPLAYERTYPE_GROUP, ""}, {42, DPPLAYERTYPE_GROUP, ""}};
  ASSERT_EQ(FindGameGroup(owner), DP_OK);
  EXPECT_EQ(GameLock()->groupId, 41u);
}

TEST_F(PlayerAndGroupTest, NoGroupKeepsGroupIdZeroAndTheJoinUsesIt) {
  session.addPlayerToGroupResult = DPERR_INVALIDGROUP;
  owner.sessionContext.localPlayerId = 7;
  // Finding no group is not an error: the call still returns DP_OK, so callers cannot tell from
  // the result. The failure shows only when the join is tried with group 0.
  EXPECT_EQ(FindGameGroup(owner), DP_OK);
  EXPECT_EQ(GameLock()->groupId, 0u);
  EXPECT_EQ(JoinGameGroup(owner), DPERR_INVALIDGROUP);
  EXPECT_EQ(session.groupJoins, (std::vector<std::pair<DPID, DPID>>{{0, 7}}));
}

// room includes the terminator, so "abc" needs 4 bytes and "abcd" needs 5. The result tells
// whether the whole text fitted; a null text counts as an empty one that fits.
TEST(CopyTextInto, CutsOnlyAtWholeCharacters) {
  struct Case {
    const char* text;
    size_t room;
    const char* expected;
    bool fits;
  };
  const Case cases[] = {
      {"abc", 4, "abc", true},
      {"abcd", 4, "abc", false},
      {"a\xE3\x81\x82", 4, "a", false},  // the 3-byte character needs 5 bytes of room
      {"a\xE3\x81\x82", 5, "a\xE3\x81\x82", true},
      {"", 1, "", true},
      {nullptr, 3, "", true},
  };
  for (const Case& c : cases) {
    char buffer[8];
    // Filled with a non-zero byte, so a missing terminator or a write past the room shows up. The
    // largest room is 5, so the byte checked at buffer[c.room] is still inside the 8.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(CopyTextInto(std::span<char>(buffer, c.room), c.text), c.fits);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.room], 'x');  // nothing written past the room
  }
}

TEST(DialogNames, CopyOutTheDialogNames) {
  Session owner;
  std::strcpy(owner.dialogSessionName, "room");
  std::strcpy(owner.dialogPlayerName, "kaz");
  char session[192] = "", player[192] = "";
  EXPECT_EQ(CopySessionName(owner, session), 1u);
  EXPECT_EQ(CopyPlayerName(owner, player), 1u);
  EXPECT_STREQ(session, "room");
  EXPECT_STREQ(player, "kaz");
}

}  // namespace
}  // namespace sorumedo

namespace sorumedo {
namespace {

// --- the hand-off on the network thread, with a real session --------------------------------

namespace handoff {

// Guards seen, which the session's threads write while the test's thread counts. The handlers are
// plain functions, so all the state they share with the test sits at namespace scope.
std::mutex lock;
std::vector<uint8_t> seen;  // first byte of each game message, in the order handled
std::atomic<bool> ended{false};
std::atomic<int> afterEnd{0};
// Must be set before StartSession, which calls CreateRealSession, where it is read.
uint16_t port = 0;

// Takes the game lock first and its own lock second. The test never asks for the game lock while
// holding the other, so the two cannot deadlock.
void Game(Session&, const void* block, uint32_t size, DPID, DPID) {
  MatchLock game = GameLock();  // as the match handlers do
  if (ended.load()) ++afterEnd;
  std::lock_guard<std::mutex> guard(lock);
  if (size > 0) seen.push_back(static_cast<const uint8_t*>(block)[0]);
}
void System(Session&, const void*, uint32_t, DPID, DPID) {}

// Stands in for the dialog and hosts a real session. The object is stored in owner before the
// connection is opened, so a failure after that leaves it with owner and not in a lost local.
uint32_t CreateRealSession(void*, Session& owner, std::span<char>, std::span<char>) {
  IDirectPlay4A* dp = nullptr;
  if (CreateDirectPlay(&dp) != DP_OK) return 0;
  owner.directPlay = dp;
  SessionDesc desc{};
  desc.size = 80;
  desc.application = applicationGuid;
  desc.maxPlayers = 8;
  desc.sessionName = "handoff";
  const std::string connection = testing::LocalConnection(port);
  return dp->InitializeConnection(connection.c_str(), 0) == DP_OK &&
                 dp->Open(&desc, DPOPEN_CREATE) == DP_OK
             ? kSessionConnected
             : 0;
}

}  // namespace handoff

TEST(HandOff, MessagesReachTheHandlersOnceAndInOrderWhetherTheGameIsBusyOrNot) {
  Session owner;
  handoff::seen.clear();
  handoff::ended = false;
  handoff::port = testing::FreshPort();
  testing::ShellWatch handlers(testing::Handlers(&handoff::System, &handoff::Game));
  SetConnectionDialog(owner, &handoff::CreateRealSession);
  char sessionName[64] = "handoff", playerName[64] = "host";
  ASSERT_EQ(StartSession(owner, nullptr, nullptr, 8, applicationGuid, sessionName, playerName, 0),
            kSessionConnected);
  ASSERT_EQ(CreateLocalPlayer(owner, "host", nullptr, 0), 1u);
  testing::Member guest{testing::LocalConnection(handoff::port)};
  ASSERT_EQ(guest.Join(testing::FindSession(guest.dp)), DP_OK);
  ASSERT_EQ(guest.MakePlayer("guest"), DP_OK);
  // Sending starts only when the guest knows both players, so the host's player is a valid target
  // from the first message on.
  ASSERT_TRUE(testing::WaitUntil([&] { return guest.Players().size() == 2; }));

  // The main thread takes the game lock now and then, as scene calls do: messages that come
  // meanwhile go the receive thread's way, the others straight from the network thread.
  constexpr int kMessages = 250;
  std::thread sender([&] {
    // 250 messages stay below 256, so each number fits in one byte and is unique; a lost, repeated
    // or swapped message would show in seen.
    for (int i = 0; i < kMessages; ++i) {
      const uint8_t message[2] = {static_cast<uint8_t>(i), 0};
      guest.dp->Send(guest.id, owner.sessionContext.localPlayerId, DPSEND_GUARANTEED, message, 2);
      // A short pause after every fourth message spreads the sending out, so that messages arrive
      // both while the game lock is held and while it is free.
      if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  auto count = [] {
    std::lock_guard<std::mutex> guard(handoff::lock);
    return handoff::seen.size();
  };
  // Contention lasts until 187 messages (250 * 3 / 4) are handled; the rest arrive with the lock
  // free, so the change from one way to the other is tested too.
  while (count() < kMessages * 3 / 4) {
    {
      MatchLock busy = GameLock();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // Joined before the final count, and before this thread uses guest.dp again below.
  sender.join();
  ASSERT_TRUE(testing::WaitUntil([&] { return count() == kMessages; }, 20)) << count();
  {
    std::lock_guard<std::mutex> guard(handoff::lock);
    for (int i = 0; i < kMessages; ++i) ASSERT_EQ(handoff::seen[i], static_cast<uint8_t>(i));
  }

  // After the end nothing reaches a handler any more, by either way.
  EndSession(owner);
  // Set only after EndSession has returned, so a handler call made from here on adds to afterEnd.
  handoff::ended = true;
  const uint8_t late[2] = {1, 1};
  guest.dp->Send(guest.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, late, 2);
  // Gives the guest's side a chance to act on the late message before the check that no handler
  // ran.
  guest.Pump();
  EXPECT_EQ(handoff::afterEnd.load(), 0);
  SetConnectionDialog(owner, nullptr);
  handlers.Stop();
}

}  // namespace
}  // namespace sorumedo
