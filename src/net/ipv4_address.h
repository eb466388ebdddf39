#pragma once
// Dotted IPv4 addresses as the settings hold them, read strictly (four
// decimal numbers, nothing else), and the networks this machine is on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipv4_interfaces.h"

namespace vel {

// The address in host byte order (first octet in the top byte); nothing when
// the text, blanks around it aside, is not a dotted IPv4 address.
std::optional<uint32_t> parseIpv4(std::string_view text);

// "a.b.c.d".
std::string ipv4Text(uint32_t address);

inline bool isLoopbackIpv4(uint32_t a) {
    return (a >> 24) == 127;
}
inline bool isMulticastIpv4(uint32_t a) {
    return (a >> 28) == 0xE;
}

// The hosts worth asking on this machine's own networks: for each interface
// that is up and not loopback, the hosts of its network within the /24 that
// holds its address (its own netmask when that is narrower). Network and
// broadcast addresses and the machine's own addresses are left out; each
// host appears once, in interface order.
std::vector<uint32_t> ownNetworkHosts(const std::vector<platform::Ipv4Interface>& interfaces);

} // namespace vel
