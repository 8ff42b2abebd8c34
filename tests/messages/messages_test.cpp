// Game messages: every byte of every message, the send mode and destination of each sender,
// the SendEx fallback, and what is reported when a send fails or there is no session.
#include "match/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error_log.h"
#include "net/session_context.h"
#include "support/fake_directplay.h"
#include "support/shared_state.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

using Bytes = std::vector<uint8_t>;
using Report = std::pair<std::string, uint32_t>;

constexpr DPID kLocal = 0x0a0b0c0d;
constexpr DPID kHost = 42;
constexpr DPID kPeer = 55;
constexpr uint32_t kQueuedFlags = DPSEND_GUARANTEED | DPSEND_ASYNC | DPSEND_NOSENDCOMPLETEMSG;

// Travels as 224, 35, 128, 35, 10, 100 after the type byte: x = 992 = 3 * 256 + 224 and y = 640 =
// 2 * 256 + 128, whose high parts 3 and 2 share a byte, 3 + 2 * 16 = 35. Character 3 and facing 2
// are packed in the same way into the second 35.
PlayerRecord SamplePlayer() {
  PlayerRecord r{};
  r.x = 992;
  r.y = 640;
  r.character = 3;
  r.facing = 2;
  r.state = 10;
  r.life = 100;
  return r;
}

// Coordinates go low byte first as 16 bits: -20 is 0xffec, so 236, 255, and 300 is 0x012c, so 44,
// 1. The state 10 does not travel.
BombRecord SampleShot() {
  BombRecord b{};
  b.state = 10;
  b.x = -20;
  b.y = 300;
  b.direction = 2;
  b.character = 5;
  return b;
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session and the game state live outside the fixture, so SetUp fills in what the senders
    // read and TearDown clears it again.
    testing::GameSession().directPlay = &fake_;
    testing::GameSession().sessionContext = {};
    testing::GameSession().sessionContext.localPlayerId = kLocal;
    GameLock()->hostId = kHost;
    // The callback keeps a pointer to this fixture, so TearDown has to stop the watch before
    // reports_ is gone.
    errorWatch.Start(
        [this](const char* message, uint32_t number) { reports_.emplace_back(message, number); });
  }
  void TearDown() override {
    errorWatch.Stop();
    // fake_ dies with the fixture; a pointer left here would dangle in the next test.
    testing::GameSession().directPlay = nullptr;
    testing::GameSession().sessionContext = {};
    GameLock()->hostId = 0;
  }

  testing::FakeDirectPlay fake_;
  std::vector<Report> reports_;
  ::sorumedo::testing::ShellWatch errorWatch;
};

// How a message leaves: by guaranteed Send, by Send without flags, by SendEx with kQueuedFlags, or
// by guaranteed Send with DPSEND_OWNCHANNEL. The switch in EverySenderBuildsItsBytesAndUsesItsMode
// holds the exact values.
enum class Mode { kGuaranteed, kPlain, kQueued, kOwnChannel };

struct SenderCase {
  const char* label;
  std::function<uint32_t()> send;  // returns the sender's result, 1 for senders without one
  Bytes bytes;
  Mode mode;
  DPID to;
  const char* failureText;  // nullptr: the sender reports nothing
  // False for senders that return nothing: their lambda gives 1 even if the send failed, so the
  // failure test must not look at it.
  bool hasResult;
};

// One row for each sender call, shared by the success and the failure test. The calls are stored
// as functions, so they run against the session as it is at that moment, with or without
// directPlay. A new sender added here gets both tests.
std::vector<SenderCase> Senders() {
  return {
      {"PlayerInitData",
       [] { return SendPlayerInitData(testing::GameSession(), SamplePlayer(), kPeer); },
       {1, 224, 35, 128, 35, 10, 100},
       Mode::kGuaranteed,
       kPeer,
       "Failed SendPlayerInitData",
       true},
      {"IAmHost from the entry scene",
       [] {
         SendIAmHost(testing::GameSession());
         return 1u;
       },
       {2},
       Mode::kGuaranteed,
       DPID_ALLPLAYERS,
       "Failed Send'I am a Host'",
       false},
      {"IAmHost from the host change",
       [] {
         SendIAmHost(testing::GameSession(), true);
         return 1u;
       },
       {2},
       Mode::kGuaranteed,
       DPID_ALLPLAYERS,
       "Failed Send 'I am a NewHost'",
       false},
      {"StartEntry",
       [] {
         SendStartEntry(testing::GameSession());
         return 1u;
       },
       {3, 0},
       Mode::kGuaranteed,
       DPID_ALLPLAYERS,
       "Failed SendStartEntry",
       false},
      {"GameStart",
       [] {
         SendGameStart(testing::GameSession());
         return 1u;
       },
       {4},
       Mode::kGuaranteed,
       DPID_ALLPLAYERS,
       "Failed SendGameStart",
       false},
      {"StartSync",
       [] {
         SendStartSync(testing::GameSession(), kPeer);
         return 1u;
       },
       {5},
       Mode::kGuaranteed,
       kPeer,
       "Failed Send StartSync",
       false},
      {"SelectMap carries the low byte",
       [] {
         // 0x10d is 269, and one byte has room for 0x0d = 13. The host's id is read when the
         // function runs, after SetUp has stored it.
         SendSelectMap(testing::GameSession(), GameLock()->hostId, 0x10d);
         return 1u;
       },
       {11, 0x0d},
       Mode::kGuaranteed,
       kHost,
       "Failed SendSelectMap",
       false},
      {"Exit",
       [] {
         SendExit(testing::GameSession());
         return 1u;
       },
       {13},
       Mode::kQueued,
       DPID_ALLPLAYERS,
       "Failed SendMyBomb",
       false},
      {"MyBomb",
       [] { return SendMyBomb(testing::GameSession(), SampleShot()); },
       {14, 2, 5, 236, 255, 44, 1},
       Mode::kOwnChannel,
       DPID_ALLPLAYERS,
       nullptr,
       true},
      {"BombClash",
       [] { return SendBombClash(testing::GameSession(), 0x12345678); },
       {15, 0x78, 0x56, 0x34, 0x12},
       Mode::kQueued,
       DPID_ALLPLAYERS,
       nullptr,
       true},
      {"CleanHit",
       [] { return SendCleanHit(testing::GameSession(), 0xfedcba98); },
       {16, 0x98, 0xba, 0xdc, 0xfe},
       Mode::kQueued,
       DPID_ALLPLAYERS,
       nullptr,
       true},
      {"Crashed",
       [] { return SendCrashed(testing::GameSession(), 1); },
       {17, 1, 0, 0, 0},
       Mode::kQueued,
       DPID_ALLPLAYERS,
       nullptr,
       true},
      {"BattleEnd",
       [] {
         SendBattleEnd(testing::GameSession(), GameLock()->hostId);
         return 1u;
       },
       {20},
       Mode::kGuaranteed,
       kHost,
       "Failed SendBattleEnd",
       false},
      {"MyPosition",
       [] { return SendMyPosition(testing::GameSession(), SamplePlayer()); },
       {21, 224, 35, 128, 35, 10, 100},
       Mode::kPlain,
       DPID_ALLPLAYERS,
       nullptr,
       true},
  };
}

TEST_F(MessagesTest, EverySenderBuildsItsBytesAndUsesItsMode) {
  for (const SenderCase& c : Senders()) {
    SCOPED_TRACE(c.label);
    fake_.sent.clear();
    EXPECT_EQ(c.send(), 1u);
    // Stops the test if nothing was sent, since sent[0] is read next. Queued senders leave one
    // message as well, because the fake's SendEx answers DPERR_PENDING unless told otherwise.
    ASSERT_EQ(fake_.sent.size(), 1u);
    const auto& m = fake_.sent[0];
    EXPECT_EQ(m.data, c.bytes);
    EXPECT_EQ(m.from, kLocal);
    EXPECT_EQ(m.to, c.to);
    EXPECT_EQ(m.data.size(), MessageSize(c.bytes[0]));
    switch (c.mode) {
      case Mode::kGuaranteed:
        EXPECT_FALSE(m.ex);
        EXPECT_EQ(m.flags, DPSEND_GUARANTEED);
        break;
      case Mode::kPlain:
        EXPECT_FALSE(m.ex);
        EXPECT_EQ(m.flags, 0u);
        break;
      case Mode::kOwnChannel:
        EXPECT_FALSE(m.ex);
        EXPECT_EQ(m.flags, DPSEND_GUARANTEED | DPSEND_OWNCHANNEL);
        break;
      case Mode::kQueued:
        EXPECT_TRUE(m.ex);
        EXPECT_EQ(m.flags, kQueuedFlags);
        EXPECT_EQ(m.priority, 60000u);
        EXPECT_EQ(m.timeout, 0u);
        break;
    }
  }
  EXPECT_TRUE(reports_.empty());
}

// A failed send is reported with the failing call's result, once, under the sender's own text;
// the senders without a text stay silent. Without a session object nothing crashes and the
// same texts are reported with 0.
TEST_F(MessagesTest, FailuresAreReportedWithTheirTexts) {
  // Two different errors, to see which one is reported. For the queued SendExit it is that of the
  // second call, Send, and not that of SendEx.
  fake_.sendResult = DPERR_CONNECTIONLOST;
  fake_.sendExResult = DPERR_GENERIC;
  for (bool noSession : {false, true}) {
    testing::GameSession().directPlay = noSession ? nullptr : &fake_;
    for (const SenderCase& c : Senders()) {
      SCOPED_TRACE(std::string(c.label) + (noSession ? " without a session" : ""));
      reports_.clear();
      const uint32_t result = c.send();
      if (c.hasResult) {
        EXPECT_EQ(result, 0u);
      }
      if (c.failureText == nullptr) {
        EXPECT_TRUE(reports_.empty());
      } else {
        const uint32_t number = noSession ? 0u : static_cast<uint32_t>(DPERR_CONNECTIONLOST);
        EXPECT_EQ(reports_, (std::vector<Report>{{c.failureText, number}}));
      }
    }
  }
}

TEST_F(MessagesTest, PlayerInitDataToNobodySendsNothingAndSucceeds) {
  for (bool noSession : {false, true}) {
    testing::GameSession().directPlay = noSession ? nullptr : &fake_;
    // Id 0 is answered with 1 whether or not there is a session, so a missing directPlay is no
    // failure here.
    EXPECT_EQ(SendPlayerInitData(testing::GameSession(), SamplePlayer(), 0), 1u);
  }
  EXPECT_TRUE(fake_.sent.empty());
  EXPECT_TRUE(reports_.empty());
}

// Queued sends: DPERR_PENDING means one message; any other answer of SendEx, DP_OK included,
// means the same bytes go again with a guaranteed Send to all, whose answer decides.
TEST_F(MessagesTest, QueuedSendFallsBackToAGuaranteedSend) {
  struct Case {
    HRESULT sendEx;
    HRESULT send;
    size_t messages;
    uint32_t result;
  };
  // In the first row Send would fail, and the result is still 1: after DPERR_PENDING it is not
  // called. In the fourth row 3 counts as success, so the sign decides and not equality with
  // DP_OK.
  const Case cases[] = {
      {DPERR_PENDING, DPERR_GENERIC, 1, 1},
      {DP_OK, DP_OK, 2, 1},
      {DPERR_GENERIC, DP_OK, 2, 1},
      {DPERR_UNAVAILABLE, 3, 2, 1},  // a non-negative answer is a success
      {DP_OK, DPERR_CONNECTIONLOST, 2, 0},
      {DPERR_GENERIC, DPERR_INVALIDPLAYER, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "SendEx " << c.sendEx << ", Send " << c.send);
    fake_.sendExResult = c.sendEx;
    fake_.sendResult = c.send;

    fake_.sent.clear();
    EXPECT_EQ(SendCrashed(testing::GameSession(), kPeer), c.result);
    ASSERT_EQ(fake_.sent.size(), c.messages);
    EXPECT_TRUE(fake_.sent[0].ex);
    if (c.messages == 2) {
      const auto& again = fake_.sent[1];
      EXPECT_FALSE(again.ex);
      EXPECT_EQ(again.from, kLocal);
      EXPECT_EQ(again.to, DPID_ALLPLAYERS);
      EXPECT_EQ(again.flags, DPSEND_GUARANTEED);
      EXPECT_EQ(again.data, fake_.sent[0].data);
    }

    reports_.clear();
    fake_.sent.clear();
    // SendExit takes the same path but returns nothing, so its outcome shows in the reports
    // instead.
    SendExit(testing::GameSession());
    EXPECT_EQ(fake_.sent.size(), c.messages);
    if (c.result == 1) {
      EXPECT_TRUE(reports_.empty());
    } else {
      EXPECT_EQ(reports_,
                (std::vector<Report>{{"Failed SendMyBomb", static_cast<uint32_t>(c.send)}}));
    }
  }
}

TEST(MessageSizeTest, EveryTypeHasItsFixedSize) {
  // The size includes the type byte: 1 is a type alone, 5 a type and a 32-bit id, 7 a position or
  // a shot. Numbers such as 12, 18 and 255 give 0.
  const std::pair<int, uint32_t> sizes[] = {
      {0, 0},  {1, 7},  {2, 1},  {3, 2},  {4, 1},  {5, 1},  {6, 1},  {7, 1},
      {8, 2},  {9, 2},  {10, 2}, {11, 2}, {12, 0}, {13, 1}, {14, 7}, {15, 5},
      {16, 5}, {17, 5}, {18, 0}, {19, 0}, {20, 1}, {21, 7}, {22, 0}, {255, 0},
  };
  for (const auto& [type, size] : sizes) {
    EXPECT_EQ(MessageSize(static_cast<uint8_t>(type)), size) << "type " << type;
  }
}

TEST(PositionLayoutTest, TravelsExactlyAndLeavesTheRestOfTheRecord) {
  struct Case {
    int32_t x, y, character, facing, state, life;
  };
  // 1023 is the largest coordinate that fits, with 8 bits in its own byte and 2 in byte 2. For
  // (256, 512) the high parts are 1 and 2, so byte 2 is 0x21.
  const Case cases[] = {
      {992, 640, 3, 2, 10, 100}, {0, 0, 0, 0, 0, 0},           {1023, 1023, 14, 3, 10, 100},
      {1, 1022, 7, 1, 9, 1},     {256, 512, 15, 15, 255, 255}, {768, 255, 0, 3, 1, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x " << c.x << " y " << c.y);
    PlayerRecord sent{};
    sent.x = c.x;
    sent.y = c.y;
    sent.character = c.character;
    sent.facing = c.facing;
    sent.state = c.state;
    sent.life = c.life;
    sent.screenX = 111;  // does not travel
    uint8_t bytes[kPositionMessageSize];
    EncodePosition(kMsgMyPosition, sent, bytes);
    EXPECT_EQ(bytes[0], kMsgMyPosition);
    // 0xcc covers bits 2, 3, 6 and 7, the ones beside the two high bits of x and of y.
    EXPECT_EQ(bytes[2] & 0xcc, 0) << "the unused bits of byte 2 stay zero";

    PlayerRecord got{};
    // Values that the decoder has to leave alone, chosen unlike zero so that clearing them would
    // show. shownLife is the exception: it must take over the life that arrived.
    got.screenX = -5;
    got.screenY = -6;
    got.frameTimer = 3;
    got.spare = 77;
    got.shownLife = 12345;
    DecodePosition(bytes, &got);
    EXPECT_EQ(got.x, c.x);
    EXPECT_EQ(got.y, c.y);
    EXPECT_EQ(got.character, c.character);
    EXPECT_EQ(got.facing, c.facing);
    EXPECT_EQ(got.state, c.state);
    EXPECT_EQ(got.life, c.life);
    EXPECT_EQ(got.shownLife, c.life);
    EXPECT_EQ(got.screenX, -5);
    EXPECT_EQ(got.screenY, -6);
    EXPECT_EQ(got.frameTimer, 3);
    EXPECT_EQ(got.spare, 77);
  }
}

TEST(PositionLayoutTest, KeepsOnlyTheLowBitsOfWideValues) {
  PlayerRecord r{};
  r.x = 1024 + 5;  // bit 10 does not travel
  r.y = 2048 + 7;
  r.character = 0x13;
  r.facing = 0x21;
  r.state = 0x10a;
  // Goes out as 0xff and would read back as 255, not -1: life is carried as an unsigned byte.
  r.life = -1;
  uint8_t bytes[kPositionMessageSize];
  EncodePosition(kMsgPlayerInitData, r, bytes);
  // Character 0x13 keeps 3 and facing 0x21 keeps 1, packed as 1 * 16 + 3 = 0x13. State 0x10a keeps
  // 0x0a.
  EXPECT_EQ(Bytes(bytes, bytes + 7), (Bytes{1, 5, 0, 7, 0x13, 0x0a, 0xff}));
}

TEST(PositionLayoutTest, ReceiverReadsTwelveBitCoordinates) {
  const uint8_t bytes[kPositionMessageSize] = {21, 0x34, 0xff, 0x12, 0x5a, 0, 0};
  PlayerRecord got{};
  DecodePosition(bytes, &got);
  // The decoder takes four high bits for each coordinate where the encoder fills two, so it can
  // give up to 4095. Here x is 3892 and y is 18 + 3840 = 3858.
  EXPECT_EQ(got.x, 0x34 + 256 * 15);
  EXPECT_EQ(got.y, 0x12 + 16 * 0xf0);
  // Byte 4 is 0x5a: the low half is the character, the high half the facing.
  EXPECT_EQ(got.character, 0x0a);
  EXPECT_EQ(got.facing, 5);
}

TEST(MyBombLayoutTest, CoordinatesTravelAsSigned16Bits) {
  struct Case {
    int32_t x, y;
    int32_t readX, readY;
  };
  // 70000 is 0x11170; the low 16 bits, 0x1170, are 4464. -70000 loses its upper bits in the same
  // way and gives -4464.
  const Case cases[] = {
      {-20, 300, -20, 300},           {-32, 1024, -32, 1024},       {0, 0, 0, 0},
      {32767, -32768, 32767, -32768}, {70000, -70000, 4464, -4464},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x " << c.x << " y " << c.y);
    BombRecord sent{};
    sent.x = c.x;
    sent.y = c.y;
    sent.direction = 3;
    sent.character = 14;
    uint8_t bytes[kMyBombMessageSize];
    EncodeMyBomb(sent, bytes);
    BombRecord got{};
    got.state = 4;
    got.frameTimer = 2;
    DecodeMyBomb(bytes, &got);
    EXPECT_EQ(got.x, c.readX);
    EXPECT_EQ(got.y, c.readY);
    EXPECT_EQ(got.direction, 3);
    EXPECT_EQ(got.character, 14);
    EXPECT_EQ(got.state, 4);  // the receiver decides the state
    EXPECT_EQ(got.frameTimer, 2);
  }
}

TEST(PlayerIdLayoutTest, IdsTravelLittleEndian) {
  for (DPID id : {0u, 1u, 255u, 256u, 0x12345678u, 0xffffffffu}) {
    uint8_t bytes[kPlayerIdMessageSize];
    EncodePlayerId(kMsgCleanHit, id, bytes);
    EXPECT_EQ(bytes[0], kMsgCleanHit);
    // For 0x12345678 byte 1 is 0x78 and byte 4 is 0x12.
    EXPECT_EQ(bytes[1], id & 0xff);
    EXPECT_EQ(bytes[4], id >> 24);
    EXPECT_EQ(DecodePlayerId(bytes), id);
  }
}

}  // namespace
}  // namespace sorumedo
