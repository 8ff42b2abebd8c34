// The connection settings a lobby hands to a game it launches, carried in the environment of
// the launched program: reading them (with bounds and validation, since the environment is
// outside input), writing them as environment entries, and packing them into the settings
// block of the lobby interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lobby/directplay_lobby.h"

namespace sorumedo {

// Environment variable names. The session name marks a lobby launch: without it the program
// was not launched by a lobby.
inline constexpr char kLobbySessionVar[] = "SORUMEDO_LOBBY_SESSION";
inline constexpr char kLobbyPlayerVar[] = "SORUMEDO_LOBBY_PLAYER";
inline constexpr char kLobbyCreateVar[] = "SORUMEDO_LOBBY_CREATE";            // "1" or "0"
inline constexpr char kLobbyProviderVar[] = "SORUMEDO_LOBBY_PROVIDER";        // local|lan|internet
inline constexpr char kLobbyAddressVar[] = "SORUMEDO_LOBBY_ADDRESS";          // host address
inline constexpr char kLobbyMaxPlayersVar[] = "SORUMEDO_LOBBY_MAX_PLAYERS";   // 1..8
inline constexpr char kLobbyApplicationVar[] = "SORUMEDO_LOBBY_APPLICATION";  // {GUID}
inline constexpr char kLobbyJoinWaitVar[] = "SORUMEDO_LOBBY_JOIN_WAIT_MS";    // 0..600000

constexpr uint32_t kDefaultJoinWaitMs = 10000;
constexpr uint32_t kMaxJoinWaitMs = 600000;
constexpr size_t kMaxAddressBytes = 255;

struct LaunchSettings {
  std::string sessionName;
  std::string playerName;
  bool createSession = false;
  LobbyProvider provider = LobbyProvider::kLocal;
  std::string address;  // required for the Internet provider when joining
  uint32_t maxPlayers = kMaxSessionPlayers;
  Guid application = applicationGuid;
  uint32_t joinWaitMs = kDefaultJoinWaitMs;
};

enum class LaunchSettingsStatus { kOk, kAbsent, kInvalid };

// Looks up one environment variable; nullptr when unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;
EnvironmentLookup ProcessEnvironment();

// Reads the settings. kAbsent when the session name is not set; kInvalid (with a reason in
// *error) when any value is malformed or out of range.
LaunchSettingsStatus ReadLaunchSettings(const EnvironmentLookup& lookup, LaunchSettings* out,
                                        std::string* error);
// The same settings as name/value pairs, ready for a child's environment.
std::vector<std::pair<std::string, std::string>> LaunchSettingsEnvironment(
    const LaunchSettings& settings);
// Checks what ReadLaunchSettings checks; the reason goes to *error.
bool ValidateLaunchSettings(const LaunchSettings& settings, std::string* error);

// A name a session carries: 1 to kMaxNameBytes bytes of UTF-8 without control characters.
bool IsValidName(std::string_view text);
// Printable UTF-8 of at most maxBytes bytes (may be empty).
bool IsPlainText(std::string_view text, size_t maxBytes);
// A host name or IPv4 address (letters, digits, '.', '-', '_'; not starting with '-').
bool IsValidAddress(std::string_view text);

// A decimal number of 1 to 10 digits (no sign, no spaces) within low..high into *out; false
// (and *out untouched) otherwise.
bool ParseUnsigned(const char* text, uint32_t low, uint32_t high, uint32_t* out);
bool ParseProvider(std::string_view text, LobbyProvider* out);
const char* ProviderKeyword(LobbyProvider provider);

// The settings block of GetConnectionSettings: its size, and writing it into a buffer of at
// least that size (aligned for pointers).
uint32_t SettingsBlockSize(const LaunchSettings& settings);
bool WriteSettingsBlock(const LaunchSettings& settings, void* data, uint32_t size);
// Reads a block back, checking that every pointer and text lies inside it.
bool ReadSettingsBlock(const ConnectionSettings* block, LaunchSettings* out);

}  // namespace sorumedo
