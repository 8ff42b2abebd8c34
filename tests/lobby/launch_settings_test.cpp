/*
 * Checks how launch settings are read from environment variables, written back to them, and packed
 * into and out of a single memory block. The environment tests pass a lookup over a map, so they
 * never touch the real process environment, while the lobby object tests set and clear real
 * variables. The block tests first ask for the needed size, then write, then read back, and damage
 * the block in one way at a time to see it refused. The last tests show the order of precedence in
 * the lobby object: settings given to it replace those from the environment.
 */
#include "platform/lobby/launch_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/lobby/directplay_lobby.h"

namespace sorumedo {
namespace {

using Env = std::map<std::string, std::string>;

EnvironmentLookup LookupIn(const Env& env) {
  // The map is captured by reference and the returned pointer leads into it, so the map must
  // outlive the lookup and stay unchanged while a result is in use.
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// The smallest environment these tests treat as valid. Each test changes a copy of it, so a
// different result comes from that change alone.
Env GoodEnv() {
  return {{"SORUMEDO_LOBBY_SESSION", "arena"},
          {"SORUMEDO_LOBBY_PLAYER", "ayu"},
          {"SORUMEDO_LOBBY_CREATE", "1"}};
}

TEST(LaunchSettings, AbsentWithoutASessionName) {
  Env env = GoodEnv();
  env.erase("SORUMEDO_LOBBY_SESSION");
  LaunchSettings s;
  EXPECT_EQ(ReadLaunchSettings(LookupIn(env), &s, nullptr), LaunchSettingsStatus::kAbsent);
}

TEST(LaunchSettings, DefaultsAndEveryValue) {
  Env env = GoodEnv();
  LaunchSettings s;
  ASSERT_EQ(ReadLaunchSettings(LookupIn(env), &s, nullptr), LaunchSettingsStatus::kOk);
  EXPECT_EQ(s.sessionName, "arena");
  EXPECT_EQ(s.playerName, "ayu");
  EXPECT_TRUE(s.createSession);
  // None of the variables behind this and the next three values are set, so these are the
  // defaults.
  EXPECT_EQ(s.provider, LobbyProvider::kLocal);
  EXPECT_EQ(s.maxPlayers, 8u);
  EXPECT_EQ(s.application, applicationGuid);
  EXPECT_EQ(s.joinWaitMs, kDefaultJoinWaitMs);

  // The same settings object is read into again, so every value checked below must overwrite what
  // the first read left there.
  env["SORUMEDO_LOBBY_CREATE"] = "0";
  env["SORUMEDO_LOBBY_PROVIDER"] = "internet";
  env["SORUMEDO_LOBBY_ADDRESS"] = "127.0.0.1";
  env["SORUMEDO_LOBBY_MAX_PLAYERS"] = "3";
  env["SORUMEDO_LOBBY_JOIN_WAIT_MS"] = "2500";
  env["SORUMEDO_LOBBY_APPLICATION"] = "{00000000-0000-0000-0000-000000000001}";
  ASSERT_EQ(ReadLaunchSettings(LookupIn(env), &s, nullptr), LaunchSettingsStatus::kOk);
  EXPECT_FALSE(s.createSession);
  EXPECT_EQ(s.provider, LobbyProvider::kInternet);
  EXPECT_EQ(s.address, "127.0.0.1");
  EXPECT_EQ(s.maxPlayers, 3u);
  EXPECT_EQ(s.joinWaitMs, 2500u);
  // The GUID text ends in 01, and its last two digits land in the last of the 16 bytes.
  EXPECT_EQ(s.application.bytes[15], 1);

  // What a lobby client writes reads back the same.
  Env written;
  for (auto& [name, value] : LaunchSettingsEnvironment(s)) written[name] = value;
  LaunchSettings again;
  ASSERT_EQ(ReadLaunchSettings(LookupIn(written), &again, nullptr), LaunchSettingsStatus::kOk);
  EXPECT_EQ(again.address, s.address);
  EXPECT_EQ(again.maxPlayers, 3u);
  EXPECT_EQ(again.application, s.application);
  EXPECT_FALSE(again.createSession);
}

TEST(LaunchSettings, MalformedValuesAreRefused) {
  // One byte over the limit, the shortest name that is too long.
  const std::string longName(kMaxNameBytes + 1, 'n');
  const struct {
    const char* name;
    std::string value;  // "<unset>" removes the variable
  } cases[] = {
      {"SORUMEDO_LOBBY_SESSION", ""},
      {"SORUMEDO_LOBBY_SESSION", longName},
      {"SORUMEDO_LOBBY_SESSION", "line\nbreak"},
      {"SORUMEDO_LOBBY_SESSION", "\xE3\x81"},  // a cut UTF-8 character
      {"SORUMEDO_LOBBY_SESSION", "\xC0\xAF"},  // an overlong form
      {"SORUMEDO_LOBBY_PLAYER", "<unset>"},
      {"SORUMEDO_LOBBY_PLAYER", "tab\there"},
      {"SORUMEDO_LOBBY_CREATE", "yes"},
      {"SORUMEDO_LOBBY_PROVIDER", "modem"},
      {"SORUMEDO_LOBBY_MAX_PLAYERS", "0"},
      {"SORUMEDO_LOBBY_MAX_PLAYERS", "9"},
      {"SORUMEDO_LOBBY_MAX_PLAYERS", "4x"},
      {"SORUMEDO_LOBBY_MAX_PLAYERS", "99999999999999"},
      {"SORUMEDO_LOBBY_JOIN_WAIT_MS", "-1"},
      {"SORUMEDO_LOBBY_JOIN_WAIT_MS", "600001"},
      {"SORUMEDO_LOBBY_ADDRESS", "host;rm -rf /"},
      {"SORUMEDO_LOBBY_ADDRESS", "-oProxy"},
      {"SORUMEDO_LOBBY_ADDRESS", "127.0.0.1:80"},
      {"SORUMEDO_LOBBY_APPLICATION", "{not-a-guid}"},
      {"SORUMEDO_LOBBY_APPLICATION", "{00000000-0000-0000-0000-000000000000}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Each case starts from a fresh valid environment, so an earlier bad value cannot cause the
    // refusal. The provider stays local in the address cases, which shows that an address is
    // checked even when joining locally would not need one.
    Env env = GoodEnv();
    if (c.value == "<unset>") {
      env.erase(c.name);
    } else {
      env[c.name] = c.value;
    }
    LaunchSettings s;
    std::string error;
    EXPECT_EQ(ReadLaunchSettings(LookupIn(env), &s, &error), LaunchSettingsStatus::kInvalid);
    // A refusal must also say why. The other tests pass null for the text, so it is optional.
    EXPECT_FALSE(error.empty());
  }
}

TEST(LaunchSettings, JoiningOverTheInternetNeedsAnAddress) {
  Env env = GoodEnv();
  env["SORUMEDO_LOBBY_PROVIDER"] = "internet";
  LaunchSettings s;
  EXPECT_EQ(ReadLaunchSettings(LookupIn(env), &s, nullptr), LaunchSettingsStatus::kOk);
  // Only the guest needs to know where to look: with create set to 1 the missing address is
  // accepted, and switching it to 0 is what makes the same environment invalid.
  env["SORUMEDO_LOBBY_CREATE"] = "0";
  EXPECT_EQ(ReadLaunchSettings(LookupIn(env), &s, nullptr), LaunchSettingsStatus::kInvalid);
}

TEST(SettingsBlock, RoundTripAndPointersStayInside) {
  LaunchSettings s;
  s.sessionName = "そるめーど";
  s.playerName = "ayu";
  s.createSession = false;
  s.provider = LobbyProvider::kInternet;
  s.address = "127.0.0.1";
  s.maxPlayers = 5;
  const uint32_t size = SettingsBlockSize(s);
  auto block = std::make_unique<uint8_t[]>(size);
  // One byte less than the needed size is already refused, so the size from SettingsBlockSize is
  // exact and not a generous estimate.
  EXPECT_FALSE(WriteSettingsBlock(s, block.get(), size - 1));
  ASSERT_TRUE(WriteSettingsBlock(s, block.get(), size));
  // The header sits at the very start of the block, and its pointers lead to the description and
  // texts stored behind it. They are absolute addresses, so a plain byte copy of the block would
  // still point into this one.
  auto* header = reinterpret_cast<ConnectionSettings*>(block.get());
  EXPECT_EQ(header->size, size);
  EXPECT_EQ(header->flags, DPLCONNECTION_JOINSESSION);
  EXPECT_STREQ(header->sessionDesc->sessionName, "そるめーど");
  EXPECT_EQ(header->sessionDesc->maxPlayers, 5u);
  EXPECT_STREQ(header->playerName->shortName, "ayu");

  LaunchSettings back;
  ASSERT_TRUE(ReadSettingsBlock(header, &back));
  EXPECT_EQ(back.sessionName, s.sessionName);
  EXPECT_EQ(back.address, "127.0.0.1");
  EXPECT_EQ(back.provider, LobbyProvider::kInternet);

  // A text pointing outside the block, or a block cut short, is refused.
  static const char outside[] = "elsewhere";
  const char* saved = header->playerName->shortName;
  // The text itself is readable and properly ended, so only its address can be the reason for the
  // refusal.
  header->playerName->shortName = outside;
  EXPECT_FALSE(ReadSettingsBlock(header, &back));
  // Each damaged field is put back before the next one is changed, so that every refusal has a
  // single cause.
  header->playerName->shortName = saved;
  // The size now covers the header alone, which leaves the description, names and texts beyond the
  // stated end although the memory is still there.
  header->size = static_cast<uint32_t>(sizeof(ConnectionSettings));
  EXPECT_FALSE(ReadSettingsBlock(header, &back));
  header->size = size;
  // A block must ask for creating or joining, not both at once.
  header->flags = DPLCONNECTION_CREATESESSION | DPLCONNECTION_JOINSESSION;
  EXPECT_FALSE(ReadSettingsBlock(header, &back));
  EXPECT_FALSE(ReadSettingsBlock(nullptr, &back));
}

class LobbyObjectTest : public ::testing::Test {
 protected:
  // The lobby object reads the real environment, so all eight variables are cleared first;
  // otherwise values from the shell that started the tests would leak in.
  void SetUp() override {
    for (const char* name :
         {kLobbySessionVar, kLobbyPlayerVar, kLobbyCreateVar, kLobbyProviderVar, kLobbyAddressVar,
          kLobbyMaxPlayersVar, kLobbyApplicationVar, kLobbyJoinWaitVar}) {
      unsetenv(name);
    }
    ASSERT_EQ(CreateDirectPlayLobby(&lobby), DP_OK);
  }
  void TearDown() override {
    lobby->Release();
    unsetenv(kLobbySessionVar);
    unsetenv(kLobbyPlayerVar);
  }
  IDirectPlayLobby3A* lobby = nullptr;
};

TEST_F(LobbyObjectTest, SettingsComeFromTheEnvironment) {
  uint32_t size = 0;
  // With no session name the process counts as not started by a lobby, which is a different answer
  // from settings that are present but incomplete.
  EXPECT_EQ(lobby->GetConnectionSettings(0, nullptr, &size), DPERR_NOTLOBBIED);

  setenv(kLobbySessionVar, "arena", 1);
  EXPECT_EQ(lobby->GetConnectionSettings(0, nullptr, &size), DPERR_INVALIDPARAMS);  // no player

  setenv(kLobbyPlayerVar, "ayu", 1);
  // A null buffer is the way to ask for the size: the call reports a too small buffer and stores
  // the number of bytes needed in size.
  ASSERT_EQ(lobby->GetConnectionSettings(0, nullptr, &size), DPERR_BUFFERTOOSMALL);
  auto block = std::make_unique<uint8_t[]>(size);
  uint32_t small = size - 1;
  EXPECT_EQ(lobby->GetConnectionSettings(0, block.get(), &small), DPERR_BUFFERTOOSMALL);
  // The call raised the value from size - 1 to the full size, so a caller can allocate that much
  // and try again.
  EXPECT_EQ(small, size);
  ASSERT_EQ(lobby->GetConnectionSettings(0, block.get(), &size), DP_OK);
  auto* settings = reinterpret_cast<ConnectionSettings*>(block.get());
  EXPECT_STREQ(settings->sessionDesc->sessionName, "arena");
  // The create variable was cleared in SetUp, so leaving it out means joining.
  EXPECT_EQ(settings->flags, DPLCONNECTION_JOINSESSION);
  // Handing the block back unchanged is accepted; a damaged one is not.
  EXPECT_EQ(lobby->SetConnectionSettings(0, 0, settings), DP_OK);
  settings->sessionDesc = nullptr;
  EXPECT_EQ(lobby->SetConnectionSettings(0, 0, settings), DPERR_INVALIDPARAMS);
}

TEST_F(LobbyObjectTest, SetSettingsReplaceTheEnvironment) {
  LaunchSettings s;
  s.sessionName = "given";
  s.playerName = "kaz";
  s.createSession = true;
  const uint32_t size = SettingsBlockSize(s);
  auto block = std::make_unique<uint8_t[]>(size);
  ASSERT_TRUE(WriteSettingsBlock(s, block.get(), size));
  // No lobby variables are set in this test, so whatever is read back below can only come from
  // this call.
  ASSERT_EQ(lobby->SetConnectionSettings(0, 0, reinterpret_cast<ConnectionSettings*>(block.get())),
            DP_OK);
  block.reset();  // the lobby keeps its own copy
  uint32_t needed = 0;
  ASSERT_EQ(lobby->GetConnectionSettings(0, nullptr, &needed), DPERR_BUFFERTOOSMALL);
  auto copy = std::make_unique<uint8_t[]>(needed);
  ASSERT_EQ(lobby->GetConnectionSettings(0, copy.get(), &needed), DP_OK);
  auto* settings = reinterpret_cast<ConnectionSettings*>(copy.get());
  EXPECT_STREQ(settings->playerName->shortName, "kaz");
  EXPECT_EQ(settings->flags, DPLCONNECTION_CREATESESSION);
}

}  // namespace
}  // namespace sorumedo
