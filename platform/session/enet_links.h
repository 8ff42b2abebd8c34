// The ENet link layer of the session. The link fuzz target (fuzz/session_links.cpp) reaches its
// host and peers through these, to hand made-up events to a real session.
#pragma once

#include <enet/enet.h>

#include "platform/session/links.h"

namespace sorumedo::session {

inline LinkId EnetLink(ENetPeer* peer) { return reinterpret_cast<LinkId>(peer); }
inline ENetPeer* EnetPeer(LinkId link) { return reinterpret_cast<ENetPeer*>(link); }
// The ENet host of a layer MakeEnetLinks made (nullptr while it has none).
ENetHost* EnetHostOf(LinkLayer* links);

}  // namespace sorumedo::session
