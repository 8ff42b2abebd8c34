/*
 * Gets the invite code from the session's DirectPlay object and hands it, with the reachability
 * flag, to the box that shows it; without that object both functions return false at once.
 */
#include "net/invite.h"

#include "platform/session/address_prompt.h"
#include "platform/session/invite.h"

namespace sorumedo {

bool HostInviteCode(const Session& session, std::string* code, bool* mayNotBeReached) {
  if (session.directPlay == nullptr) return false;
  return GetSessionInviteCode(session.directPlay, kInviteMappingWaitMs, code, mayNotBeReached);
}

bool ShowHostInviteCode(const Session& session) {
  std::string code;
  bool mayNotBeReached = false;
  if (!HostInviteCode(session, &code, &mayNotBeReached)) return false;
  session::ShowInviteCode(code, mayNotBeReached);
  return true;
}

}  // namespace sorumedo
