#include "net/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/state.h"
#include "net/net_fakes.h"
#include "net/session.h"
#include "platform/system/names.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "support/shared_state.h"

namespace sorumedo {
namespace {

using testing::LoggingDirectPlay;

// Equal n gives equal GUIDs, so a test can rebuild an expected instance instead of storing it. The
// fixed last byte keeps the result from being all zero even for n = 0.
Guid MakeGuid(uint8_t n) {
  Guid g{};
  g.bytes[0] = n;
  g.bytes[15] = 0x5A;
  return g;
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = SessionContext{};
    context.applicationGuid = applicationGuid;
    context.maxPlayers = 8;
  }

  LoggingDirectPlay session;
  Session owner;  // the session the dialog connects, the test's own
  SessionContext& context = owner.sessionContext;
};

TEST_F(ConnectionTest, CreateOpensAMigratingSessionAndMakesTheHost) {
  ASSERT_EQ(CreateSession(&session, "arena", &context), DP_OK);
  ASSERT_EQ(session.opens.size(), 1u);
  const auto& [desc, flags] = session.opens[0];
  EXPECT_EQ(flags, DPOPEN_CREATE);
  EXPECT_EQ(desc.size, 80u);
  EXPECT_EQ(desc.flags, DPSESSION_MIGRATEHOST);
  EXPECT_EQ(desc.application, applicationGuid);
  EXPECT_EQ(desc.maxPlayers, 8u);
  // The logged descriptor keeps only the caller's name pointer; openNames holds a copy made during
  // Open, so that is what gets compared.
  EXPECT_EQ(session.openNames[0], "arena");
  EXPECT_EQ(context.isHost, 1u);
  EXPECT_EQ(session.closeCalls, 0);
}

TEST_F(ConnectionTest, JoinOpensByInstanceOnly) {
  // Starting at 1 makes the last check prove that a successful join writes 0.
  context.isHost = 1;
  ASSERT_EQ(JoinSession(&session, MakeGuid(3), &context), DP_OK);
  const auto& [desc, flags] = session.opens[0];
  EXPECT_EQ(flags, DPOPEN_JOIN);
  EXPECT_EQ(desc.instance, MakeGuid(3));
  EXPECT_TRUE(desc.application.IsZero());
  EXPECT_EQ(desc.sessionName, nullptr);
  EXPECT_EQ(context.isHost, 0u);
}

TEST_F(ConnectionTest, FailedOpenClosesAndKeepsTheHostFlag) {
  session.openResult = DPERR_ACCESSDENIED;
  // Each call starts from the value it would not write on success: Create from 0, Join from 1. An
  // unchanged flag therefore shows that a failed open left isHost alone.
  context.isHost = 0;
  EXPECT_EQ(CreateSession(&session, "arena", &context), DPERR_ACCESSDENIED);
  EXPECT_EQ(context.isHost, 0u);
  context.isHost = 1;
  EXPECT_EQ(JoinSession(&session, MakeGuid(3), &context), DPERR_ACCESSDENIED);
  EXPECT_EQ(context.isHost, 1u);
  EXPECT_EQ(session.closeCalls, 2);
  EXPECT_EQ(CreateSession(nullptr, "arena", &context), DPERR_INVALIDOBJECT);
  EXPECT_EQ(JoinSession(nullptr, MakeGuid(3), &context), DPERR_INVALIDOBJECT);
}

// A session object for the dialog: three providers, answers a test chooses, and a log of what
// the dialog asked.
class DialogSession : public LoggingDirectPlay {
 public:
  HRESULT initializeResult = DP_OK;
  std::vector<std::string> initialized;
  int enumSessionsCalls = 0;
  std::string status;  // what SearchStatus says

  std::string SearchStatus() override { return status; }
  // What SearchAddress says once the Internet provider is initialised (nullptr: nothing).
  const char* searchAddress = nullptr;
  bool SearchAddress(std::string* address) override {
    if (searchAddress == nullptr || initialized.empty() ||
        initialized.back().rfind("provider=Internet", 0) != 0) {
      return false;
    }
    *address = searchAddress;
    return true;
  }

  // Offers all three providers whatever the callback returns. The size counts the terminator, so
  // "provider=Local" goes out as 15 bytes, because InitializeConnection reads the block back as a
  // C string. The string dies with its loop turn, so the receiver must copy it during the
  // callback.
  HRESULT EnumConnections(const Guid*, EnumConnectionsCallback callback, void* context,
                          uint32_t) override {
    for (const char* name : {"Local", "LAN", "Internet"}) {
      const std::string data = std::string("provider=") + name;
      callback(Guid{}, data.c_str(), static_cast<uint32_t>(data.size() + 1),
               PlayerName{name, nullptr}, 0, context);
    }
    return DP_OK;
  }
  HRESULT InitializeConnection(const void* connection, uint32_t) override {
    initialized.push_back(static_cast<const char*>(connection));
    return initializeResult;
  }
  HRESULT EnumSessions(const SessionDesc* desc, uint32_t timeout, EnumSessionsCallback callback,
                       void* context, uint32_t flags) override {
    // Counted ahead of the base answer, so enumerations that fail count as well.
    ++enumSessionsCalls;
    return LoggingDirectPlay::EnumSessions(desc, timeout, callback, context, flags);
  }
  // Replaces the whole offer. EnumSessions reads sessions and sessionNames by the same index, so
  // both are cleared and filled together; it also sets the name pointer, which stays null here. n
  // becomes the instance, which lets two sessions share a name.
  void Offer(std::vector<std::pair<std::string, uint8_t>> offered) {
    sessions.clear();
    sessionNames.clear();
    for (auto& [name, n] : offered) {
      SessionDesc desc{};
      desc.size = 80;
      desc.instance = MakeGuid(n);
      desc.application = applicationGuid;
      sessions.push_back(desc);
      sessionNames.push_back(name);
    }
  }
};

// MakeFakeSession is a plain function and captures nothing, so its answer is set through globals.
// SetUp points this one at the fixture's fake.
DialogSession* madeSession = nullptr;
HRESULT factoryResult = DP_OK;
int factoryCalls = 0;
std::vector<std::string> boxes;

// Every successful call hands out the same object, so the fake's logs run on when the dialog asks
// for a new one. On failure the out pointer is left as it was.
HRESULT MakeFakeSession(IDirectPlay4A** out) {
  ++factoryCalls;
  if (factoryResult < 0) return factoryResult;
  *out = madeSession;
  return DP_OK;
}

// The provider box's entries, sorted: 0 the placeholder "<...>", then Internet, LAN, Local.
constexpr int32_t kInternetEntry = 1;
constexpr int32_t kLocalEntry = 3;

// Runs the connection dialog headless; each step acts on the dialog in one automation tick,
// and a dialog still open after the last step is cancelled.
class ConnectionDialogTest : public ConnectionTest {
 protected:
  using Step = std::function<void(DialogHandle)>;

  void SetUp() override {
    ConnectionTest::SetUp();
    madeSession = &fake;
    factoryResult = DP_OK;
    factoryCalls = 0;
    boxes.clear();
    owner.directPlay = nullptr;
    SetDirectPlayFactory(owner, &MakeFakeSession);
    SetMessageBoxObserver([](const char* text, const char* caption) {
      boxes.push_back(std::string(caption) + ": " + text);
    });
  }
  void TearDown() override {
    SetDirectPlayFactory(owner, nullptr);
    SetMessageBoxObserver(nullptr);
    SetDialogAutomation(nullptr);
    owner.directPlay = nullptr;
    FreeText(context.sessionName);
    FreeText(context.playerName);
  }

  uint32_t Run(std::vector<Step> steps, const char* sessionName = "", const char* playerName = "") {
    char sessionBuffer[192] = {};
    char playerBuffer[192] = {};
    CopyTextInto(sessionBuffer, sessionName);
    CopyTextInto(playerBuffer, playerName);
    size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    SetDialogAutomation([&](DialogHandle top) {
      if (next < steps.size() && std::chrono::steady_clock::now() < deadline) {
        again = false;
        steps[next](top);
        if (!again) ++next;
      } else {
        PressDialogCancel(top);
      }
    });
    const uint32_t result = RunConnectionDialog(nullptr, owner, sessionBuffer, playerBuffer);
    SetDialogAutomation(nullptr);
    EXPECT_EQ(next, steps.size()) << "the dialog ended before every step ran";
    return result;
  }

  static Step Choose(int32_t entry) {
    return [entry](DialogHandle d) { EXPECT_TRUE(SelectDialogItem(d, kProviderBoxId, entry)); };
  }
  static Step Click(int32_t id) {
    return [id](DialogHandle d) { ClickDialogItem(d, id); };
  }
  // The sessions' names: the first field of each row.
  static std::string NameOf(const std::string& row) { return row.substr(0, row.find('\t')); }
  static std::vector<std::string> Names(DialogHandle d) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < ListItemCount(d, kSessionListId); ++i) {
      names.push_back(NameOf(GetListItemText(d, kSessionListId, i)));
    }
    return names;
  }
  static std::string Selected(DialogHandle d) {
    const int32_t i = GetListSelection(d, kSessionListId);
    return i < 0 ? "" : NameOf(GetListItemText(d, kSessionListId, i));
  }

  DialogSession fake;
  bool again = false;  // set by a step that waits: it runs again at the next tick
};

TEST_F(ConnectionDialogTest, OpensWithThePlaceholderTheProvidersAndTheNamesAndBothButtonsOff) {
  EXPECT_EQ(Run({[](DialogHandle d) {
                  EXPECT_EQ(DialogTitle(d), "回線接続");
                  ASSERT_EQ(ListItemCount(d, kProviderBoxId), 4);
                  EXPECT_EQ(GetListItemText(d, kProviderBoxId, 0), "<サービスプロバイダの選択>");
                  EXPECT_EQ(GetListItemText(d, kProviderBoxId, kLocalEntry), "Local");
                  EXPECT_EQ(GetListSelection(d, kProviderBoxId), 0);
                  EXPECT_EQ(GetDialogItemText(d, kSessionNameEditId), "arena");
                  EXPECT_EQ(GetDialogItemText(d, kPlayerNameEditId), "ナナ");
                  EXPECT_FALSE(IsDialogItemEnabled(d, kCreateButtonId));
                  EXPECT_FALSE(IsDialogItemEnabled(d, kJoinButtonId));
                  // The edits take 184 characters, whatever is typed.
                  TypeDialogText(d, kPlayerNameEditId, std::string(200, 'x'));
                  EXPECT_EQ(GetDialogItemText(d, kPlayerNameEditId).size(), 184u);
                }},
                "arena", "ナナ"),
            2u);
  EXPECT_EQ(owner.directPlay, nullptr) << "Cancel releases the session object";
  EXPECT_GE(fake.releaseCalls, 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectionDialogTest, NoSessionObjectAtTheStartEndsTheDialogAsAFailure) {
  factoryResult = DPERR_OUTOFMEMORY;
  EXPECT_EQ(Run({}), 0u);
  EXPECT_EQ(owner.directPlay, nullptr);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectionDialogTest, ChoosingAProviderInitialisesItListsItsSessionsAndRefreshes) {
  fake.Offer({{"zeta", 1}, {"alpha", 2}, {"mid", 3}});
  EXPECT_EQ(Run({Choose(kLocalEntry),
                 [&](DialogHandle d) {
                   ASSERT_EQ(fake.initialized.size(), 1u);
                   EXPECT_EQ(fake.initialized[0], "provider=Local");
                   EXPECT_TRUE(IsDialogItemEnabled(d, kCreateButtonId));
                   EXPECT_TRUE(IsDialogItemEnabled(d, kJoinButtonId));
                   EXPECT_EQ(Names(d), (std::vector<std::string>{"alpha", "mid", "zeta"}));
                   EXPECT_EQ(Selected(d), "alpha");
                   SetListSelection(d, kSessionListId, 2);  // zeta
                   fake.Offer({{"zeta", 1}, {"beta", 4}, {"mid", 3}});
                   RefreshSessions(d, owner.directPlay);
                   EXPECT_EQ(Names(d), (std::vector<std::string>{"beta", "mid", "zeta"}));
                   EXPECT_EQ(Selected(d), "zeta") << "kept by its instance";
                   // The selected session is gone: entry 0.
                   fake.Offer({{"mid", 3}, {"beta", 4}});
                   RefreshSessions(d, owner.directPlay);
                   EXPECT_EQ(Selected(d), "beta");
                   // Two of one name are told apart by instance.
                   fake.Offer({{"room", 5}, {"room", 6}});
                   RefreshSessions(d, owner.directPlay);
                   SetListSelection(d, kSessionListId, 1);
                   const uintptr_t chosen = GetListItemData(d, kSessionListId, 1);
                   const Guid instance = *reinterpret_cast<Guid*>(chosen);
                   RefreshSessions(d, owner.directPlay);
                   EXPECT_EQ(*reinterpret_cast<Guid*>(GetListItemData(
                                 d, kSessionListId, GetListSelection(d, kSessionListId))),
                             instance);
                   // Nothing found: no selection and no Join.
                   fake.Offer({});
                   RefreshSessions(d, owner.directPlay);
                   EXPECT_EQ(ListItemCount(d, kSessionListId), 0);
                   EXPECT_EQ(GetListSelection(d, kSessionListId), -1);
                   EXPECT_FALSE(IsDialogItemEnabled(d, kJoinButtonId));
                   fake.Offer({{"late", 7}});
                 },
                 // The timer refreshes on its own.
                 [&](DialogHandle d) { again = ListItemCount(d, kSessionListId) != 1; },
                 [](DialogHandle d) {
                   EXPECT_EQ(Selected(d), "late");
                   EXPECT_TRUE(IsDialogItemEnabled(d, kJoinButtonId));
                 }}),
            2u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(RefreshSessions(nullptr, nullptr), DPERR_INVALIDOBJECT);
}

TEST_F(ConnectionDialogTest, ThePlaceholderAfterAProviderTurnsBothButtonsOffAndKeepsNoObject) {
  fake.Offer({{"arena", 1}});
  EXPECT_EQ(Run({Choose(kLocalEntry), Choose(0),
                 [this](DialogHandle d) {
                   EXPECT_EQ(owner.directPlay, nullptr);
                   EXPECT_FALSE(IsDialogItemEnabled(d, kCreateButtonId));
                   EXPECT_FALSE(IsDialogItemEnabled(d, kJoinButtonId));
                   EXPECT_EQ(ListItemCount(d, kSessionListId), 0);
                 }}),
            2u);
}

// Every way choosing a provider fails: the message, unless the provider is just unavailable.
TEST_F(ConnectionDialogTest, AProviderThatFailsSaysSoUnlessItIsUnavailable) {
  struct Case {
    const char* what;
    HRESULT factory;
    HRESULT initialize;
    HRESULT enumerate;
    bool shown;
    bool createOn;
  };
  const Case cases[] = {
      {"no session object", DPERR_OUTOFMEMORY, DP_OK, DP_OK, true, false},
      {"initialisation", DP_OK, DPERR_INVALIDPARAMS, DP_OK, true, false},
      {"the first refresh", DP_OK, DP_OK, DPERR_GENERIC, true, false},
      {"unavailable initialisation", DP_OK, DPERR_UNAVAILABLE, DP_OK, false, false},
      {"unavailable refresh", DP_OK, DP_OK, DPERR_UNAVAILABLE, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    fake.initializeResult = c.initialize;
    fake.enumResult = c.enumerate;
    EXPECT_EQ(Run({[&](DialogHandle d) {
                     factoryResult = c.factory;  // the dialog's first object was made already
                     SelectDialogItem(d, kProviderBoxId, kLocalEntry);
                   },
                   [&](DialogHandle d) {
                     EXPECT_EQ(IsDialogItemEnabled(d, kCreateButtonId), c.createOn);
                     EXPECT_FALSE(IsDialogItemEnabled(d, kJoinButtonId));
                     // Nothing half-made stays: the placeholder again, and no session object.
                     EXPECT_EQ(GetListSelection(d, kProviderBoxId), 0);
                     EXPECT_EQ(owner.directPlay, nullptr);
                     factoryResult = DP_OK;
                   }}),
              2u)
        << "the dialog stays open";
    EXPECT_EQ(
        boxes,
        c.shown
            ? std::vector<std::string>{"DirectPlay Error: このサービスプロバイダは使用できません。"}
            : std::vector<std::string>{});
  }
}

TEST_F(ConnectionDialogTest, CreateWithEmptyNamesUsesTheComputerAndTheUser) {
  std::string computer;
  std::string user;
  if (!ComputerName(&computer)) computer = "Session";
  if (!UserName(&user)) user = "unknown";
  EXPECT_EQ(Run({Choose(kLocalEntry), Click(kCreateButtonId)}), 1u);
  ASSERT_EQ(fake.opens.size(), 1u);
  EXPECT_EQ(fake.opens[0].second, DPOPEN_CREATE);
  EXPECT_EQ(fake.openNames[0], computer.substr(0, 184));
  EXPECT_STREQ(context.sessionName, owner.dialogSessionName);
  EXPECT_EQ(std::string(context.playerName), user);
  EXPECT_EQ(context.isHost, 1u);
  EXPECT_EQ(owner.directPlay, &fake) << "the session stays open";
}

TEST_F(ConnectionDialogTest, CreateThatFailsSaysSoAndStaysOpen) {
  fake.openResult = DPERR_GENERIC;
  // A failed Create does not end the dialog; the 2 comes from the Cancel that Run presses
  // afterwards.
  EXPECT_EQ(Run({Choose(kLocalEntry), Click(kCreateButtonId)}, "arena", "ナナ"), 2u);
  EXPECT_EQ(boxes, std::vector<std::string>{"DirectPlay Error: ホスト作成に失敗しました。"});
  EXPECT_EQ(fake.closeCalls, 1) << "the failed open is closed";
}

// A failed Create leaves the refresh stopped; choosing the provider again starts it over.
TEST_F(ConnectionDialogTest, AFailedCreateStopsTheRefreshUntilAProviderIsChosenAgain) {
  fake.openResult = DPERR_GENERIC;
  int afterFailure = 0;
  std::chrono::steady_clock::time_point failedAt;
  EXPECT_EQ(Run({Choose(kLocalEntry), Click(kCreateButtonId),
                 [&](DialogHandle) {
                   afterFailure = fake.enumSessionsCalls;
                   failedAt = std::chrono::steady_clock::now();
                 },
                 // Two refresh periods go by without a refresh.
                 [&](DialogHandle) {
                   // Waits by the clock, since the absence of a refresh gives no event to wait
                   // for. The extra 200 ms leave room for a late timer tick.
                   again = std::chrono::steady_clock::now() - failedAt <
                           std::chrono::milliseconds(2 * kRefreshPeriodMs + 200);
                 },
                 [&](DialogHandle d) {
                   EXPECT_EQ(fake.enumSessionsCalls, afterFailure);
                   EXPECT_TRUE(IsDialogItemEnabled(d, kCreateButtonId));
                   // Choosing the entry already selected counts as a fresh choice. It refreshes
                   // once straight away and the timer adds another, hence the wait for
                   // afterFailure + 2.
                   SelectDialogItem(d, kProviderBoxId, kLocalEntry);
                 },
                 [&](DialogHandle) { again = fake.enumSessionsCalls < afterFailure + 2; }}),
            2u);
  EXPECT_GE(fake.enumSessionsCalls, afterFailure + 2) << "the first refresh and the timer's";
}

TEST_F(ConnectionDialogTest, JoinTakesTheListedNameWholeCharactersOnly) {
  // 62 three-byte characters: 186 bytes, one more character than the name buffer holds.
  std::string longName;
  for (int i = 0; i < 62; ++i) longName += "あ";
  fake.Offer({{"b-room", 2}, {longName, 1}});
  EXPECT_EQ(
      Run({Choose(kLocalEntry), [](DialogHandle d) { SelectDialogItem(d, kSessionListId, 1); },
           Click(kJoinButtonId)},
          "typed name", "ナナ"),
      1u);
  ASSERT_EQ(fake.opens.size(), 1u);
  EXPECT_EQ(fake.opens[0].second, DPOPEN_JOIN);
  EXPECT_EQ(fake.opens[0].first.instance, MakeGuid(1));
  EXPECT_EQ(std::string(owner.dialogSessionName), longName.substr(0, 183)) << "61 whole characters";
  EXPECT_STREQ(context.sessionName, owner.dialogSessionName);
  EXPECT_STREQ(context.playerName, "ナナ");
  EXPECT_EQ(context.isHost, 0u);
}

TEST_F(ConnectionDialogTest, JoinWithoutASessionOrThatFailsSaysSoAndStaysOpen) {
  // With nothing listed the button is off; the command itself still finds no session.
  fake.Offer({});
  EXPECT_EQ(Run({Choose(kLocalEntry),
                 [this](DialogHandle d) {
                   EXPECT_FALSE(ClickDialogItem(d, kJoinButtonId));
                   DialogMessage join{DialogEvent::kCommand};
                   join.id = kJoinButtonId;
                   ConnectionDialogProcedure(owner, d, join);
                 }}),
            2u);
  EXPECT_EQ(boxes, std::vector<std::string>{"DirectPlay Error: 接続に失敗しました。"});
  EXPECT_TRUE(fake.opens.empty());

  boxes.clear();
  fake.Offer({{"full", 1}});
  fake.openResult = DPERR_ACCESSDENIED;
  EXPECT_EQ(Run({Choose(kLocalEntry), Click(kJoinButtonId)}), 2u);
  EXPECT_EQ(boxes, std::vector<std::string>{"DirectPlay Error: 接続に失敗しました。"});
}

// The refresh changes only what changed: rows still found stay the very rows they were (a list
// rebuilt every second flashes its selection), a session whose row reads otherwise is replaced.
TEST_F(ConnectionDialogTest, ARefreshKeepsTheRowsThatDidNotChange) {
  fake.Offer({{"alpha", 1}, {"beta", 2}, {"gamma", 3}});
  EXPECT_EQ(Run({Choose(kLocalEntry),
                 [&](DialogHandle d) {
                   ASSERT_EQ(ListItemCount(d, kSessionListId), 3);
                   SetListSelection(d, kSessionListId, 1);
                   std::vector<uintptr_t> rows;
                   for (int32_t i = 0; i < 3; ++i) rows.push_back(GetListItemData(d, kSessionListId, i));
                   for (int n = 0; n < 3; ++n) RefreshSessions(d, owner.directPlay);
                   for (int32_t i = 0; i < 3; ++i) {
                     EXPECT_EQ(GetListItemData(d, kSessionListId, i), rows[i]) << i;
                   }
                   EXPECT_EQ(Selected(d), "beta");
                   // gamma renamed, alpha gone: beta's row stays, and stays selected.
                   fake.Offer({{"beta", 2}, {"delta", 3}});
                   RefreshSessions(d, owner.directPlay);
                   EXPECT_EQ(Names(d), (std::vector<std::string>{"beta", "delta"}));
                   EXPECT_EQ(GetListItemData(d, kSessionListId, 0), rows[1]);
                   EXPECT_EQ(Selected(d), "beta");
                 }}),
            2u);
}

// Each row says the session's players, its host and the round trip of its answer; a host of
// another version is greyed with the reason.
TEST(SessionRows, SayPlayersHostRoundTripOrWhyNot) {
  struct Case {
    const char* name;
    uint32_t current, max, protocol;
    const char* host;
    int64_t roundTripUs;
    const char* row;
    bool greyed;
  };
  const uint32_t ours = kNetworkProtocol;
  const Case cases[] = {
      {"Evening", 3, 8, ours, "Ayu", 12'400, "Evening\t3/8\tAyu\t12 ms", false},
      {"Evening", 1, 8, ours, "Kaz", 300, "Evening\t1/8\tKaz\t<1 ms", false},
      {"slow", 7, 8, ours, "Mio", 1'250'000, "slow\t7/8\tMio\t1250 ms", false},
      {"far", 2, 8, ours, "Mio", 12'000'000, "far\t2/8\tMio\t>10 s", false},
      // Not said: a host without its player yet, a round trip not measured, a protocol not
      // said by a stand-in (taken as this build's).
      {"new", 1, 8, ours, "", 0, "new\t1/8\t?\t?", false},
      {"stand-in", 0, 8, 0, nullptr, 0, "stand-in\t0/8\t?\t?", false},
      {"old", 2, 8, kOldReplyProtocol, "", 900, "old\t2/8\t古いバージョン", true},
      {"next", 2, 8, ours + 1, "Ayu", 900, "next\t2/8\t新しいバージョン", true},
      // Bytes of no character, and a tab, which would open another column.
      {"a\xE3\x81\tb", 1, 8, ours, "K\xFFz\t", 1000, "a?? b\t1/8\tK?z \t1 ms", false},
  };
  for (const Case& c : cases) {
    SessionDesc desc{};
    desc.sessionName = c.name;
    desc.currentPlayers = c.current;
    desc.maxPlayers = c.max;
    desc.protocol = c.protocol;
    desc.hostName = c.host;
    desc.roundTripUs = c.roundTripUs;
    const SessionRow row = DescribeSession(desc);
    EXPECT_EQ(row.text, c.row);
    EXPECT_EQ(row.greyed, c.greyed) << c.row;
  }
}

// In the dialog: a greyed row cannot be chosen and is never selected for the player; a row whose
// round trip or players change keeps its place, its entry and the selection.
TEST_F(ConnectionDialogTest, AnotherVersionsRowIsGreyedAndRowsChangeInPlace) {
  auto offer = [&](uint32_t oldPlayers, int64_t roundTripUs) {
    fake.sessions.clear();
    fake.sessionNames.clear();
    struct Offered {
      const char* name;
      uint8_t n;
      uint32_t protocol;
      uint32_t players;
    };
    for (const Offered o : {Offered{"alpha", 1, kOldReplyProtocol, oldPlayers},
                            Offered{"beta", 2, kNetworkProtocol, 2}}) {
      SessionDesc desc{};
      desc.size = 80;
      desc.instance = MakeGuid(o.n);
      desc.application = applicationGuid;
      desc.currentPlayers = o.players;
      desc.maxPlayers = 8;
      desc.protocol = o.protocol;
      desc.hostName = "Ayu";
      desc.roundTripUs = roundTripUs;
      fake.sessions.push_back(desc);
      fake.sessionNames.push_back(o.name);
    }
  };
  offer(1, 5'000);
  EXPECT_EQ(Run({Choose(kLocalEntry),
                 [&](DialogHandle d) {
                   ASSERT_EQ(ListItemCount(d, kSessionListId), 2);
                   EXPECT_EQ(GetListItemText(d, kSessionListId, 0), "alpha\t1/8\t古いバージョン");
                   EXPECT_TRUE(IsListItemGreyed(d, kSessionListId, 0));
                   EXPECT_FALSE(IsListItemGreyed(d, kSessionListId, 1));
                   EXPECT_EQ(Selected(d), "beta") << "the first that can be joined";
                   EXPECT_FALSE(SelectDialogItem(d, kSessionListId, 0));
                   EXPECT_EQ(Selected(d), "beta");
                   const uintptr_t alpha = GetListItemData(d, kSessionListId, 0);
                   const uintptr_t beta = GetListItemData(d, kSessionListId, 1);
                   offer(3, 7'000);
                   RefreshSessions(d, owner.directPlay);
                   EXPECT_EQ(GetListItemText(d, kSessionListId, 0), "alpha\t3/8\t古いバージョン");
                   EXPECT_EQ(GetListItemText(d, kSessionListId, 1), "beta\t2/8\tAyu\t7 ms");
                   EXPECT_EQ(GetListItemData(d, kSessionListId, 0), alpha);
                   EXPECT_EQ(GetListItemData(d, kSessionListId, 1), beta);
                   EXPECT_EQ(Selected(d), "beta");
                   EXPECT_TRUE(IsDialogItemEnabled(d, kJoinButtonId));
                   // Only the greyed one left: nothing selected, no Join.
                   fake.sessions.pop_back();
                   fake.sessionNames.pop_back();
                   RefreshSessions(d, owner.directPlay);
                   EXPECT_EQ(GetListSelection(d, kSessionListId), -1);
                   EXPECT_FALSE(IsDialogItemEnabled(d, kJoinButtonId));
                   // A script may select it all the same: Join stays off and does nothing.
                   SetListSelection(d, kSessionListId, 0);
                   ClickDialogItem(d, kJoinButtonId);
                 }}),
            2u);
  EXPECT_TRUE(fake.opens.empty());
}

// The road used last: the dialog chooses its provider again as it opens, the Internet provider
// searching the address given last at once (this computer for an empty one); choosing Internet
// by hand asks for the address, the box showing the one given last; the road taken is kept.
TEST_F(ConnectionDialogTest, TheRoadUsedLastIsTakenAgainAndKept) {
  struct Case {
    const char* provider;
    const char* address;
    int32_t selected;         // the provider box's entry once the dialog is open
    const char* initialized;  // the connection data it starts, nullptr none
  };
  const Case cases[] = {
      {"local", "", kLocalEntry, "provider=Local"},
      {"lan", "192.0.2.7", 2, "provider=LAN"},
      {"internet", "192.0.2.7", kInternetEntry, "provider=Internet;host=192.0.2.7"},
      {"internet", "", kInternetEntry, "provider=Internet;self=1"},
      {"modem", "", 0, nullptr},
      {"", "192.0.2.7", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.address);
    fake.initialized.clear();
    owner.dialogProvider = c.provider;
    owner.dialogAddress = c.address;
    EXPECT_EQ(Run({[&](DialogHandle d) {
                     EXPECT_EQ(GetListSelection(d, kProviderBoxId), c.selected);
                     again = c.initialized != nullptr && fake.initialized.empty();
                   },
                   [&](DialogHandle d) {
                     EXPECT_EQ(IsDialogItemEnabled(d, kCreateButtonId), c.initialized != nullptr);
                   }}),
              2u);
    if (c.initialized != nullptr) {
      EXPECT_EQ(fake.initialized, std::vector<std::string>{c.initialized});
    } else {
      EXPECT_TRUE(fake.initialized.empty());
    }
    EXPECT_TRUE(boxes.empty());
  }
  // By hand: the address box shows the address given last; what the search takes is kept.
  owner.dialogProvider = "lan";
  owner.dialogAddress = "192.0.2.7";
  fake.initialized.clear();
  fake.searchAddress = "198.51.100.4";
  EXPECT_EQ(Run({[&](DialogHandle) { again = fake.initialized.empty(); },
                 Choose(kInternetEntry),
                 [&](DialogHandle d) {
                   EXPECT_EQ(fake.initialized.back(), "provider=Internet;lasthost=192.0.2.7");
                   EXPECT_TRUE(IsDialogItemEnabled(d, kCreateButtonId));
                 }}),
            2u);
  EXPECT_EQ(owner.dialogProvider, "internet");
  EXPECT_EQ(owner.dialogAddress, "198.51.100.4");
  fake.searchAddress = nullptr;
}

// Enter (the dialog's OK command) in a name field does what the player most likely means: in
// the player's name Join when a session is chosen, else Create; in the session's name Create.
TEST_F(ConnectionDialogTest, EnterInANameFieldCreatesOrJoins) {
  struct Case {
    const char* what;
    int32_t focus;
    bool listed;
    int expectedOpen;  // DPOPEN_CREATE, DPOPEN_JOIN or 0 for none
  };
  const Case cases[] = {
      {"session name", kSessionNameEditId, true, DPOPEN_CREATE},
      {"player name, a session listed", kPlayerNameEditId, true, DPOPEN_JOIN},
      {"player name, nothing listed", kPlayerNameEditId, false, DPOPEN_CREATE},
      {"the session list", kSessionListId, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.opens.clear();
    fake.openNames.clear();
    if (c.listed) {
      fake.Offer({{"arena", 1}});
    } else {
      fake.Offer({});
    }
    const uint32_t result = Run({Choose(kLocalEntry), [&](DialogHandle d) {
                                   SetDialogFocus(d, c.focus);
                                   PressDialogOk(d);
                                 }},
                                "typed", "ナナ");
    if (c.expectedOpen == 0) {
      EXPECT_EQ(result, 2u);
      EXPECT_TRUE(fake.opens.empty());
    } else {
      EXPECT_EQ(result, 1u);
      ASSERT_EQ(fake.opens.size(), 1u);
      EXPECT_EQ(fake.opens[0].second, static_cast<uint32_t>(c.expectedOpen));
    }
  }
  EXPECT_TRUE(boxes.empty());
}

// What the search is doing is a line inside the dialog, kept current by the refresh: never a
// box raised from the timer.
TEST_F(ConnectionDialogTest, TheSearchStatusIsALineInTheDialog) {
  fake.status = "検索先: ホスト 192.0.2.7（ポート 47624）";
  std::chrono::steady_clock::time_point changed;
  EXPECT_EQ(Run({Choose(kInternetEntry),
                 [&](DialogHandle d) {
                   EXPECT_EQ(GetDialogItemText(d, kStatusTextId), fake.status);
                   fake.status = "ホスト 192.0.2.7（ポート 47624）から応答がありません。";
                 },
                 [&](DialogHandle d) { again = GetDialogItemText(d, kStatusTextId) != fake.status; },
                 Choose(0),
                 [&](DialogHandle d) { EXPECT_EQ(GetDialogItemText(d, kStatusTextId), ""); }}),
            2u);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace sorumedo
