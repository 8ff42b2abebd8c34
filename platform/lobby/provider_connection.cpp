/*
 * Builds the connection text for a provider, passing the host address on only when joining over
 * the Internet; otherwise a given address is dropped for nullptr.
 */
#include "platform/lobby/provider_connection.h"

#include "platform/lobby/launch_settings.h"

namespace sorumedo {

std::string ProviderConnectionData(LobbyProvider provider, const std::string& address,
                                   bool createSession, uint16_t gamePort) {
  const bool withHost = provider == LobbyProvider::kInternet && !createSession;
  return MakeConnectionData(ProviderKeyword(provider), withHost ? address.c_str() : nullptr,
                            gamePort);
}

}  // namespace sorumedo
