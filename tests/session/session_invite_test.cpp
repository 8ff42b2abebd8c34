// Joining by the host's invite code. The code alone finds the host: the search asks at the
// host's own port (the one its router forwards) as well, and the host answers there. Once the
// router forwards the host's port, only a join with the code's secret comes in: one by
// address is refused, and so is one with the code of another session.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "nat/fake_router.h"
#include "platform/session/invite.h"
#include "platform/session/invite_code.h"
#include "session/session_harness.h"

namespace sorumedo::testing {
namespace {

using session::DecodeInviteCode;
using session::EncodeInviteCode;
using session::InviteCode;
using session::InviteCodeError;

// Environment variables for one test, put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

std::string Internet(uint16_t discoveryPort) {
  return "provider=internet;port=" + std::to_string(discoveryPort) + ";timeout=1500";
}

TEST(SessionInvite, TheCodeAloneFindsTheHostAtItsOwnPort) {
  Member host(Internet(FreshPort()));
  ASSERT_EQ(host.Create("invite"), DP_OK);
  ASSERT_EQ(host.MakePlayer("h"), DP_OK);
  std::string code;
  bool mayNotBeReached = false;
  ASSERT_TRUE(GetSessionInviteCode(host.dp, 1000, &code, &mayNotBeReached));
  InviteCode read;
  ASSERT_EQ(DecodeInviteCode(code, &read), InviteCodeError::kNone);
  EXPECT_EQ(read.ip, htonl(INADDR_LOOPBACK)) << "the tests' SORUMEDO_INVITE_ADDRESS";
  SessionStats stats{};
  ASSERT_TRUE(GetSessionStats(host.dp, &stats));
  EXPECT_EQ(read.port, stats.enetPort);
  EXPECT_TRUE(mayNotBeReached) << "no mapping, and 127.0.0.1 is no public address";
  // The joiner's discovery port is another one: nobody answers there, only the host's own
  // port does.
  Member joiner(Internet(FreshPort()) + ";host=" + code);
  const Guid instance = FindSession(joiner.dp);
  ASSERT_EQ(joiner.Join(instance), DP_OK);
  ASSERT_EQ(joiner.MakePlayer("j"), DP_OK);
  EXPECT_TRUE(host.WaitForSys(DPSYS_CREATEPLAYERORGROUP, joiner.id));
  // A member hands out no code.
  EXPECT_FALSE(GetSessionInviteCode(joiner.dp, 0, &code, &mayNotBeReached));
}

TEST(SessionInvite, OnceTheRouterForwardsThePortOnlyTheCodesSecretComesIn) {
  using Bytes = FakeRouter::Bytes;
  // A PCP router that maps every port to the same port of 127.0.0.1.
  FakeRouter router([](const Bytes& request) -> std::vector<Bytes> {
    if (request.size() != 60 || request[0] != 2) return {};
    Bytes a(60, 0);
    a[0] = 2;
    a[1] = 0x81;
    std::memcpy(a.data() + 4, request.data() + 4, 4);  // the lifetime asked for
    std::memcpy(a.data() + 24, request.data() + 24, 13);  // nonce, protocol
    std::memcpy(a.data() + 40, request.data() + 40, 2);   // internal port
    std::memcpy(a.data() + 42, request.data() + 40, 2);   // mapped to the same port
    a[54] = a[55] = 0xFF;
    a[56] = 127;
    a[59] = 1;
    return {a};
  });
  ASSERT_TRUE(router.Ready());
  char gateway[INET_ADDRSTRLEN];
  const uint32_t address = router.Address();
  inet_ntop(AF_INET, &address, gateway, sizeof(gateway));
  const ScopedEnv methods("SORUMEDO_PORT_MAPPING", "pcp");
  const ScopedEnv named("SORUMEDO_GATEWAY", gateway);

  const uint16_t port = FreshPort();
  std::string code;
  {
    Member host(Internet(port));
    ASSERT_EQ(host.Create("forwarded"), DP_OK);
    ASSERT_EQ(host.MakePlayer("h"), DP_OK);
    bool mayNotBeReached = true;
    ASSERT_TRUE(GetSessionInviteCode(host.dp, 10000, &code, &mayNotBeReached));
    InviteCode read;
    ASSERT_EQ(DecodeInviteCode(code, &read), InviteCodeError::kNone);
    SessionStats stats{};
    ASSERT_TRUE(GetSessionStats(host.dp, &stats));
    EXPECT_EQ(read.port, stats.enetPort) << "the port the router's answer named";
    EXPECT_FALSE(mayNotBeReached) << "the router forwards it";

    InviteCode other = read;
    other.secret = (read.secret + 1) & session::kInviteSecretMask;
    struct Case {
      const char* what;
      std::string host;
      HRESULT expected;
    };
    const Case cases[] = {
        {"by address", "127.0.0.1", DPERR_INVALIDPASSWORD},
        {"another session's code", EncodeInviteCode(other), DPERR_INVALIDPASSWORD},
        {"its code", code, DP_OK},
    };
    // Each joiner is kept until the end: a port given up and taken again at once by the next
    // one could meet the host's last word to the one before.
    std::vector<std::unique_ptr<Member>> joiners;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      joiners.push_back(std::make_unique<Member>(Internet(port) + ";host=" + c.host));
      const Guid instance = FindSession(joiners.back()->dp);
      EXPECT_EQ(joiners.back()->Join(instance), c.expected);
    }
  }
  // The host's mapping went with its session.
  const std::vector<Bytes> requests = router.Requests();
  bool removed = false;
  for (const Bytes& r : requests) {
    if (r.size() == 60 && r[4] == 0 && r[5] == 0 && r[6] == 0 && r[7] == 0) removed = true;
  }
  EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace sorumedo::testing
