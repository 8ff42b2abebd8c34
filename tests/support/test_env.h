// Helpers every test program shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sorumedo::testing {

// The temporary folder of this test program; XDG_* and HOME point inside it.
std::filesystem::path TestRoot();

// A UDP port no other program on this machine holds, kept for this test program until it
// ends: sockets on 127.0.0.1 (connected, so that they hear nothing) and 127.0.0.2 hold it,
// which take nothing from the sessions that bind it (on 127.255.255.255 or on every address,
// with address reuse) and hear none of their datagrams. Every call gives another port.
uint16_t ReserveDiscoveryPort();

// A whole file as bytes ("" when it cannot be read), and a file written whole (folders made).
std::string ReadTextFile(const std::filesystem::path& path);
void WriteTextFile(const std::filesystem::path& path, const std::string& text);

}  // namespace sorumedo::testing
