#pragma once
// The machine's IPv4 interface addresses with their netmasks, for the
// Ethernet gateway search (which networks are ours) and for the forward
// destinations (which addresses reach this machine itself).
#include <cstdint>
#include <vector>

namespace vel::platform {

struct Ipv4Interface {
    uint32_t address = 0; // host byte order: first octet in the top byte
    uint32_t netmask = 0;
    bool loopback = false;
    bool up = false;
};

// Every IPv4 address of every interface, up or not, in the system's order.
std::vector<Ipv4Interface> ipv4Interfaces();

} // namespace vel::platform
