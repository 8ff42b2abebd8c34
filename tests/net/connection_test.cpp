#include "net/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_fakes.h"

namespace sorumedo {
namespace {

using testing::LoggingDirectPlay;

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
  void Offer(std::vector<std::pair<std::string, uint8_t>> sessions) {
    session.sessions.clear();
    session.sessionNames.clear();
    for (auto& [name, n] : sessions) {
      SessionDesc desc{};
      desc.size = 80;
      desc.instance = MakeGuid(n);
      desc.application = applicationGuid;
      session.sessions.push_back(desc);
      session.sessionNames.push_back(name);
    }
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : list.entries()) names.push_back(e.name);
    return names;
  }
  std::string SelectedName() const {
    return list.selected() < 0 ? "" : list.entries()[list.selected()].name;
  }

  LoggingDirectPlay session;
  SessionContext context;
  SessionList list;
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
  EXPECT_EQ(session.openNames[0], "arena");
  EXPECT_EQ(context.isHost, 1u);
  EXPECT_EQ(session.closeCalls, 0);
}

TEST_F(ConnectionTest, JoinOpensByInstanceOnly) {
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

TEST_F(ConnectionTest, RefreshSortsKeepsTheSelectionAndDropsGoneSessions) {
  Offer({{"zeta", 1}, {"alpha", 2}, {"mid", 3}});
  ASSERT_EQ(RefreshSessions(&list, &session, applicationGuid), DP_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "mid", "zeta"}));
  EXPECT_EQ(SelectedName(), "alpha");
  EXPECT_TRUE(list.joinEnabled());

  list.Select(2);  // zeta
  Offer({{"zeta", 1}, {"beta", 4}, {"mid", 3}});
  RefreshSessions(&list, &session, applicationGuid);
  EXPECT_EQ(Names(), (std::vector<std::string>{"beta", "mid", "zeta"}));
  EXPECT_EQ(SelectedName(), "zeta");

  // The selected session is gone: the first entry is selected.
  Offer({{"mid", 3}, {"beta", 4}});
  RefreshSessions(&list, &session, applicationGuid);
  EXPECT_EQ(SelectedName(), "beta");

  // Nothing found: no selection, no Join.
  Offer({});
  RefreshSessions(&list, &session, applicationGuid);
  EXPECT_TRUE(list.entries().empty());
  EXPECT_EQ(list.selected(), -1);
  EXPECT_FALSE(list.joinEnabled());
}

TEST_F(ConnectionTest, SameNamedSessionsAreTellApartByInstance) {
  Offer({{"room", 1}, {"room", 2}});
  RefreshSessions(&list, &session, applicationGuid);
  list.Select(1);
  const Guid chosen = list.SelectedInstance();
  RefreshSessions(&list, &session, applicationGuid);
  EXPECT_EQ(list.SelectedInstance(), chosen);
}

TEST_F(ConnectionTest, RefreshErrors) {
  EXPECT_EQ(RefreshSessions(&list, nullptr, applicationGuid), DPERR_INVALIDOBJECT);
  Offer({{"a", 1}});
  session.enumResult = DPERR_UNAVAILABLE;
  EXPECT_EQ(RefreshSessions(&list, &session, applicationGuid), DPERR_UNAVAILABLE);
  EXPECT_FALSE(list.joinEnabled());
}

class ProviderFake : public LoggingDirectPlay {
 public:
  HRESULT EnumConnections(const Guid*, EnumConnectionsCallback callback, void* context,
                          uint32_t) override {
    const char local[] = "provider=local";
    const char internet[] = "provider=internet";
    callback(Guid{}, local, sizeof(local), PlayerName{"Local", nullptr}, 0, context);
    callback(Guid{}, nullptr, 0, PlayerName{nullptr, nullptr}, 0, context);  // no name: skipped
    callback(Guid{}, internet, sizeof(internet), PlayerName{"Internet", nullptr}, 0, context);
    return DP_OK;
  }
};

TEST(Providers, EveryNamedProviderWithACopyOfItsData) {
  ProviderFake session;
  std::vector<ProviderEntry> providers;
  ASSERT_EQ(EnumerateProviders(&session, applicationGuid, &providers), DP_OK);
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[0].name, "Local");
  EXPECT_STREQ(reinterpret_cast<const char*>(providers[0].connection.data()), "provider=local");
  EXPECT_EQ(providers[1].name, "Internet");
  EXPECT_EQ(EnumerateProviders(nullptr, applicationGuid, &providers), DPERR_INVALIDOBJECT);
  EXPECT_TRUE(providers.empty());
}

}  // namespace
}  // namespace sorumedo
