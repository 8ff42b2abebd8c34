// What the Internet provider asks and tells the player: the host's address (or invite code)
// before its first search, that a name cannot be found, and a host its invite code.
#pragma once

#include <string>

namespace sorumedo::session {

// The control id of the address edit in the box titled kAddressBoxTitle.
constexpr int kAddressEditId = 100;
extern const char kAddressBoxTitle[];  // "Internet"

// Asks for the host's name or address (a modal box, its edit showing *address first); false
// when the player cancels. An empty answer means this computer.
bool AskHostAddress(std::string* address);
// Says that the name cannot be found.
void SayAddressUnknown(const std::string& address);
// Says why a code typed in the address box does not read.
void SayCodeUnreadable(const std::string& why);
// Says that the host refused the join: the code's secret is not its session's.
void SayCodeRefused();

// The invite code box: the code in an edit (it can be selected), a Copy button that puts it on
// the clipboard and OK; with mayNotBeReached, the warning that others may not reach this host
// (no mapping on the router and no public address) above the code.
constexpr int kInviteCodeEditId = 110;
constexpr int kInviteCopyButtonId = 111;
constexpr int kInviteWarningId = 112;
extern const char kInviteBoxTitle[];    // "招待コード"
extern const char kMayNotBeReachedText[];  // begins "others may not reach you"
void ShowInviteCode(const std::string& code, bool mayNotBeReached);

}  // namespace sorumedo::session
