// Fuzzes the connection data a lobby or the connection dialog hands to the session
// ("provider=...;host=...;port=..."). What parses must spell out again to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/session/connection.h"

using namespace sorumedo::session;

namespace {

std::string Spell(const ConnectionSettings& s) {
  const char* provider = s.provider == Provider::kLocal ? "local"
                         : s.provider == Provider::kLan ? "lan"
                                                        : "internet";
  std::string text = std::string("provider=") + provider;
  if (!s.host.empty()) text += ";host=" + s.host;
  if (!s.lastHost.empty()) text += ";lasthost=" + s.lastHost;
  if (s.self) text += ";self=1";
  text += ";port=" + std::to_string(s.discoveryPort);
  text += ";gameport=" + std::to_string(s.gamePort);
  text += ";timeout=" + std::to_string(s.peerTimeoutMs);
  text += ";refresh=" + std::to_string(s.refreshMs);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at its first NUL, as it does in the block a caller hands over.
  const std::string text(reinterpret_cast<const char*>(data), size);
  ConnectionSettings settings;
  if (!ParseConnectionData(text.c_str(), &settings)) return 0;
  if (settings.discoveryPort == 0 || settings.gamePort == 0 || settings.peerTimeoutMs < 100 || settings.refreshMs < 50)
    std::abort();
  // A host can hold no separator.
  if (settings.host.find(';') != std::string::npos ||
      settings.lastHost.find(';') != std::string::npos) {
    return 0;
  }
  ConnectionSettings again;
  if (!ParseConnectionData(Spell(settings).c_str(), &again)) std::abort();
  if (again.provider != settings.provider || again.host != settings.host ||
      again.lastHost != settings.lastHost || again.self != settings.self ||
      again.discoveryPort != settings.discoveryPort || again.gamePort != settings.gamePort ||
      again.peerTimeoutMs != settings.peerTimeoutMs || again.refreshMs != settings.refreshMs)
    std::abort();
  return 0;
}
