/*
 * Defines the shared session objects, all empty until a session starts.
 */
#include "net/session_context.h"

namespace sorumedo {

SessionContext sessionContext = {};
IDirectPlay4A* directPlay = nullptr;
IDirectPlayLobby3A* directPlayLobby = nullptr;

}  // namespace sorumedo
