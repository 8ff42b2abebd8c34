// The connection data that tells a session object which provider to use, for a game the lobby
// connects: the same short text that the session's provider list hands out.
#pragma once

#include <string>

#include "platform/lobby/directplay_lobby.h"

namespace sorumedo {

// The connection text for InitializeConnection. address names the host to join (Internet
// provider); it is ignored by the other providers and when creating. gamePort as in
// MakeConnectionData.
std::string ProviderConnectionData(LobbyProvider provider, const std::string& address,
                                   bool createSession, uint16_t gamePort = 0);

}  // namespace sorumedo
