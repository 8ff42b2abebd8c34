// What the Internet provider asks and tells the player: the host's address before its first
// search, and that nobody answers there.
#pragma once

#include <string>

namespace sorumedo::session {

// The control id of the address edit in the box titled kAddressBoxTitle.
constexpr int kAddressEditId = 100;
extern const char kAddressBoxTitle[];  // "Internet"

// Asks for the host's name or address (a modal box); false when the player cancels. An empty
// answer means this computer.
bool AskHostAddress(std::string* address);
// Says that the host at address does not answer the search.
void SayNobodyAnswers(const std::string& address, unsigned port);
// Says that the name cannot be found.
void SayAddressUnknown(const std::string& address);

}  // namespace sorumedo::session
