#pragma once
// Which forward destinations VEL may connect to. Besides addresses that are
// not a single host (0.0.0.0/8, the broadcast address, multicast), a
// destination that is this machine itself on VEL's own listening port is
// refused: forwarding into our own listener would send every line round for
// ever and purge the inverter table on each connect.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct ForwardCheck {
    bool noAddress = false; // "0.0.0.0", or too short to be one: simply off
    std::string refusal;    // why the address is refused ("" when it is not)
    bool usable() const { return !noAddress && refusal.empty(); }
};

// address: the setting's text; port: the destination's port; local: this
// machine's own IPv4 addresses (host order); listenPort: VEL's listening
// port (0 when it does not listen).
ForwardCheck checkForwardAddress(std::string_view address, uint32_t port,
                                 const std::vector<uint32_t>& local, uint32_t listenPort);

} // namespace vel
