// Fuzzes what a lobby hands to a game it launches: the environment variables (one value per
// NUL-separated part of the input, in the order of the variables; a part that starts with DEL
// leaves its variable unset), and the settings block of the lobby interface, written from what
// was read and then changed by the rest of the input. Whatever reads must be valid and must
// come back the same through the environment and through the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/lobby/launch_settings.h"

using namespace sorumedo;

namespace {

const char* const kVariables[] = {kLobbySessionVar,    kLobbyPlayerVar,      kLobbyCreateVar,
                                  kLobbyProviderVar,   kLobbyAddressVar,     kLobbyMaxPlayersVar,
                                  kLobbyApplicationVar, kLobbyJoinWaitVar};

bool Same(const LaunchSettings& a, const LaunchSettings& b) {
  return a.sessionName == b.sessionName && a.playerName == b.playerName &&
         a.createSession == b.createSession && a.provider == b.provider &&
         a.address == b.address && a.maxPlayers == b.maxPlayers &&
         a.application == b.application && a.joinWaitMs == b.joinWaitMs;
}

LaunchSettingsStatus Read(const std::map<std::string, std::string>& env, LaunchSettings* out) {
  std::string error;
  const LaunchSettingsStatus status = ReadLaunchSettings(
      [&](const char* name) -> const char* {
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
      },
      out, &error);
  if (status == LaunchSettingsStatus::kInvalid && error.empty()) std::abort();
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::SplitAtNul(data, size);
  std::map<std::string, std::string> env;
  for (size_t i = 0; i < parts.size() && i < std::size(kVariables); ++i) {
    if (!parts[i].empty() && parts[i][0] == '\x7f') continue;
    env[kVariables[i]] = parts[i];
  }
  LaunchSettings settings;
  if (Read(env, &settings) != LaunchSettingsStatus::kOk) return 0;
  if (!ValidateLaunchSettings(settings, nullptr)) std::abort();

  std::map<std::string, std::string> written;
  for (const auto& [name, value] : LaunchSettingsEnvironment(settings)) written[name] = value;
  LaunchSettings again;
  if (Read(written, &again) != LaunchSettingsStatus::kOk || !Same(again, settings)) std::abort();

  const uint32_t blockSize = SettingsBlockSize(settings);
  std::vector<uint64_t> storage((blockSize + 7) / 8 + 1);
  auto* block = reinterpret_cast<uint8_t*>(storage.data());
  if (!WriteSettingsBlock(settings, block, blockSize)) std::abort();
  LaunchSettings back;
  if (!ReadSettingsBlock(reinterpret_cast<const ConnectionSettings*>(block), &back) ||
      !Same(back, settings))
    std::abort();

  // The rest of the input (after the variables) changes the block, pointers included: the
  // reader must refuse or read it without looking outside the block.
  if (parts.size() > std::size(kVariables)) {
    std::string changes;
    for (size_t i = std::size(kVariables); i < parts.size(); ++i) changes += parts[i] + '\0';
    for (size_t i = 0; i + 1 < changes.size() && i / 2 < blockSize; i += 2) {
      block[static_cast<uint8_t>(changes[i]) % blockSize] ^= static_cast<uint8_t>(changes[i + 1]);
    }
    // The size word may not claim more than the block holds.
    auto* header = reinterpret_cast<ConnectionSettings*>(block);
    if (header->size > blockSize) header->size = blockSize;
    LaunchSettings changed;
    if (ReadSettingsBlock(header, &changed) && !ValidateLaunchSettings(changed, nullptr))
      std::abort();
  }
  return 0;
}
