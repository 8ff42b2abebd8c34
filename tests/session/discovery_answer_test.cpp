// What a host's discovery answer says (players, the host's name, its build's network protocol)
// and what the searcher makes of it: each form decoded or refused, the round trip measured from
// the query it answers, and an older build's answer listed rather than dropped.
#include "platform/session/discovery.h"
#include "platform/session/wire.h"
#include "session_harness.h"
#include "support/older_build_host.h"

namespace sorumedo::testing {
namespace {

using session::DecodeReply;
using session::DiscoveryReply;
using session::EncodeReply;

DiscoveryReply Answer() {
  DiscoveryReply reply;
  reply.nonce = 0x1234;
  reply.application = applicationGuid;
  reply.instance.bytes[0] = 9;
  reply.flags = DPSESSION_MIGRATEHOST;
  reply.currentPlayers = 3;
  reply.maxPlayers = 8;
  reply.port = 47631;
  reply.name = "Evening";
  reply.hostName = "Ayu";
  return reply;
}

// The bytes of an answer with its host name field replaced by raw bytes (too long, not UTF-8),
// which EncodeReply would never write.
std::vector<uint8_t> WithRawHostName(const std::string& raw) {
  DiscoveryReply reply = Answer();
  reply.hostName.clear();
  std::vector<uint8_t> bytes = EncodeReply(reply);
  bytes.back() = static_cast<uint8_t>(raw.size());  // the empty name's length byte
  bytes.insert(bytes.end(), raw.begin(), raw.end());
  return bytes;
}

TEST(SessionDiscoveryAnswer, EachFormDecodesOrIsRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    uint16_t protocol;
    const char* hostName;
    size_t extra;
  };
  DiscoveryReply old = Answer();
  old.protocol = kOldReplyProtocol;
  DiscoveryReply newer = Answer();
  newer.protocol = kNetworkProtocol + 1;
  newer.extra = {1, 2, 3};
  DiscoveryReply longName = Answer();
  longName.hostName = std::string(63, 'x') + "あ";  // 66 bytes: the cut leaves the 63 x
  DiscoveryReply empty = Answer();
  empty.hostName.clear();
  std::vector<uint8_t> trailing = EncodeReply(Answer());
  trailing.push_back(0);
  std::vector<uint8_t> tooMuchExtra = EncodeReply(newer);
  tooMuchExtra.resize(tooMuchExtra.size() + session::kMaxReplyExtraBytes, 7);
  auto withProtocol = [](uint16_t protocol) {
    std::vector<uint8_t> bytes = EncodeReply(Answer());
    const size_t at = bytes.size() - 2 - 1 - 3;  // protocol, name length, "Ayu"
    bytes[at] = static_cast<uint8_t>(protocol);
    bytes[at + 1] = static_cast<uint8_t>(protocol >> 8);
    return bytes;
  };
  auto withCounts = [](uint16_t protocol, uint8_t current, uint8_t max) {
    DiscoveryReply reply = Answer();
    reply.protocol = protocol;
    reply.currentPlayers = current;
    reply.maxPlayers = max;
    return EncodeReply(reply);
  };
  const Case cases[] = {
      {"this build's answer", EncodeReply(Answer()), true, kNetworkProtocol, "Ayu", 0},
      {"no host player yet", EncodeReply(empty), true, kNetworkProtocol, "", 0},
      {"an older build's answer", EncodeReply(old), true, kOldReplyProtocol, "", 0},
      {"a newer build's, with more", EncodeReply(newer), true, kNetworkProtocol + 1, "Ayu", 3},
      {"a host name cut at a whole character", EncodeReply(longName), true, kNetworkProtocol,
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},
      {"a host name of 64 bytes", WithRawHostName(std::string(64, 'h')), true, kNetworkProtocol,
       "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh", 0},
      {"a host name of 65 bytes", WithRawHostName(std::string(65, 'h')), false, 0, "", 0},
      {"a host name of no UTF-8", WithRawHostName("A\xE3\x81"), false, 0, "", 0},
      {"a byte after this build's fields", trailing, false, 0, "", 0},
      {"more extra than the bound", tooMuchExtra, false, 0, "", 0},
      {"protocol 0", withProtocol(0), false, 0, "", 0},
      {"protocol 1 in the new form", withProtocol(kOldReplyProtocol), false, 0, "", 0},
      {"9 of 8 players", withCounts(kNetworkProtocol, 9, 8), false, 0, "", 0},
      {"a limit of 0", withCounts(kNetworkProtocol, 0, 0), false, 0, "", 0},
      {"a limit of 9", withCounts(kNetworkProtocol, 3, 9), false, 0, "", 0},
      {"9 of 8 in the older form", withCounts(kOldReplyProtocol, 9, 8), false, 0, "", 0},
      {"a limit of 9 in the older form", withCounts(kOldReplyProtocol, 3, 9), false, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiscoveryReply out;
    ASSERT_EQ(DecodeReply(c.bytes.data(), c.bytes.size(), &out), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(out.protocol, c.protocol);
    EXPECT_EQ(out.hostName, c.hostName);
    EXPECT_EQ(out.extra.size(), c.extra);
    EXPECT_EQ(out.name, "Evening");
    EXPECT_EQ(out.currentPlayers, 3);
    EXPECT_EQ(out.maxPlayers, 8);
    EXPECT_EQ(out.port, 47631);
    // What decodes encodes to the same bytes: the form is kept.
    EXPECT_EQ(EncodeReply(out), c.bytes);
    // Every shorter piece of a new-form answer is refused (none is an older answer).
    if (c.protocol != kOldReplyProtocol) {
      for (size_t n = 0; n + c.extra < c.bytes.size(); ++n) {
        EXPECT_FALSE(DecodeReply(c.bytes.data(), n, &out)) << n;
      }
    }
  }
}

TEST(SessionDiscoveryAnswer, TheRoundTripRunsFromTheQueryItAnswers) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const session::QueryTimes::TimePoint t0{};  // a virtual clock
  session::QueryTimes times;
  EXPECT_FALSE(times.Answered(7, t0).has_value()) << "nothing was asked";
  times.Sent(7, t0 + milliseconds(1000));
  times.Sent(8, t0 + milliseconds(2000));
  struct Case {
    uint32_t nonce;
    std::chrono::steady_clock::duration arrives;  // after t0
    std::optional<microseconds> roundTrip;
  };
  const Case cases[] = {
      {8, milliseconds(2012), microseconds(12000)},  // the newest query
      {7, milliseconds(2030), microseconds(1030000)},  // a slow answer to the one before
      {8, microseconds(2000250), microseconds(250)},
      {8, milliseconds(1500), microseconds(0)},  // a clock that went back counts 0
      {6, milliseconds(2010), std::nullopt},     // no query of the last two: stale or forged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(times.Answered(c.nonce, t0 + c.arrives), c.roundTrip) << c.nonce;
  }
  times.Sent(9, t0 + milliseconds(3000));
  EXPECT_FALSE(times.Answered(7, t0 + milliseconds(3001)).has_value()) << "two queries ago";
  EXPECT_EQ(times.Answered(8, t0 + milliseconds(3001)), microseconds(1001000));
}

// What one enumeration found, with the fields the answers add.
struct Listed {
  std::string name;
  uint32_t protocol;
  std::string hostName;
  int64_t roundTripUs;
};

std::vector<Listed> EnumerateDetails(IDirectPlay4A* dp) {
  std::vector<Listed> found;
  SessionDesc filter{};
  filter.size = 80;
  filter.application = applicationGuid;
  dp->EnumSessions(
      &filter, 300,
      [](const SessionDesc* desc, uint32_t*, uint32_t flags, void* context) {
        if ((flags & DPESC_TIMEDOUT) != 0) return false;
        static_cast<std::vector<Listed>*>(context)->push_back(
            {desc->sessionName, desc->protocol, desc->hostName != nullptr ? desc->hostName : "",
             desc->roundTripUs});
        return true;
      },
      &found, 0);
  return found;
}

TEST(SessionDiscoveryAnswer, AHostSaysItsPlayerAndAnOlderBuildIsListedAsSuch) {
  {
    const std::string connection = LocalConnection(FreshPort());
    Member host(connection);
    ASSERT_EQ(host.Create("room"), DP_OK);
    ASSERT_EQ(host.MakePlayer("Ayu"), DP_OK);
    Member searcher(connection);
    std::vector<Listed> found;
    ASSERT_TRUE(WaitUntil([&] {
      found = EnumerateDetails(searcher.dp);
      return found.size() == 1 && found[0].hostName == "Ayu";
    }));
    EXPECT_EQ(found[0].protocol, kNetworkProtocol);
    EXPECT_GT(found[0].roundTripUs, 0);
  }
  OlderBuildHost older("older", 2);
  ASSERT_TRUE(older.ok());
  Member searcher("provider=internet;host=127.0.0.1;port=" + std::to_string(older.port()));
  std::vector<Listed> found;
  ASSERT_TRUE(WaitUntil([&] {
    found = EnumerateDetails(searcher.dp);
    return found.size() == 1;
  }));
  EXPECT_EQ(found[0].name, "older");
  EXPECT_EQ(found[0].protocol, kOldReplyProtocol);
  EXPECT_EQ(found[0].hostName, "");
  EXPECT_GT(found[0].roundTripUs, 0);
}

}  // namespace
}  // namespace sorumedo::testing
