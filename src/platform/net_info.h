#pragma once
// The machine's host name and its own IPv4 addresses, as the network report
// and the main window's address label show them.
#include <cstddef>
#include <string>
#include <vector>

namespace vel::platform {

struct NetInfo {
    std::string hostName;
    std::vector<std::string> addresses; // dotted IPv4 texts, in interface order
};

// At most this many addresses are listed.
inline constexpr std::size_t kMaxLocalAddresses = 14;

// The host name and the IPv4 addresses of the interfaces that are up.
// Loopback addresses are left out unless the machine has no other, so a
// machine without a network still names one address (127.0.0.1).
NetInfo localNetInfo();

} // namespace vel::platform
