// The host's invite code over the Internet provider: the code to hand out (its address and
// port as the router mapped them, and the session's secret), and the box that shows it with a
// Copy button (after Create, and again on F3 in the waiting room).
#pragma once

#include <string>

#include "net/session_context.h"

namespace sorumedo {

// How long the host waits for its router's answer before it hands out a code without one.
constexpr uint32_t kInviteMappingWaitMs = 8000;

// False unless this program hosts an Internet session.
bool HostInviteCode(const Session& session, std::string* code, bool* mayNotBeReached);

// Shows the code in its box (the warning above it when others may not reach this host);
// false (and nothing shown) when there is no code.
bool ShowHostInviteCode(const Session& session);

}  // namespace sorumedo
