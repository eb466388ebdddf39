#include "net/forward_address.h"

#include <algorithm>

#include "net/ipv4_address.h"

namespace vel {
namespace {
// Address texts shorter than this count as no address: the default
// "0.0.0.0" and any address whose four numbers are single digits.
constexpr std::size_t kMinAddressText = 8;
} // namespace

ForwardCheck checkForwardAddress(std::string_view address, uint32_t port,
                                 const std::vector<uint32_t>& local, uint32_t listenPort) {
    ForwardCheck c;
    if (address.size() < kMinAddressText) {
        c.noAddress = true;
        return c;
    }
    const auto a = parseIpv4(address);
    if (!a)
        c.refusal = "not an IPv4 address";
    else if ((*a >> 24) == 0)
        c.refusal = "not a host address";
    else if (*a == 0xFFFFFFFFu)
        c.refusal = "broadcast address";
    else if (isMulticastIpv4(*a))
        c.refusal = "multicast address";
    else if (port > 65535)
        c.refusal = "not a TCP port";
    else if (listenPort != 0 && port == listenPort &&
             (isLoopbackIpv4(*a) || std::find(local.begin(), local.end(), *a) != local.end()))
        c.refusal = "VEL's own listening port";
    return c;
}

} // namespace vel
