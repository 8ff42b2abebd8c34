// What an Internet session's host hands out: its invite code (platform/session/invite_code.h)
// with the address and port others reach it at: the router's mapping when it gave one, else
// this computer's own address, and whether others may not reach it at all (no mapping and no
// public address). Without a mapping, SORUMEDO_INVITE_ADDRESS=<IPv4> names the address instead
// (a forward made on the router by hand; this computer in the tests).
#pragma once

#include <cstdint>
#include <string>

#include "platform/session/directplay.h"

namespace sorumedo {

// The host's code, waiting up to waitMs for its router's answer to the mapping. False when
// the session is not the host of an Internet session.
bool GetSessionInviteCode(IDirectPlay4A* session, uint32_t waitMs, std::string* code,
                          bool* mayNotBeReached);

}  // namespace sorumedo
