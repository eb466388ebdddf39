/*
 * Converts IPv4 addresses between dotted text and host-order numbers, and lists the other host
 * addresses on the machine's own networks. All numbers keep the first octet in the top byte, so
 * masks, shifts and counting upwards work directly.
 */
#include "net/ipv4_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <unordered_set>

namespace vel {

std::optional<uint32_t> parseIpv4(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // INET_ADDRSTRLEN counts the terminator, so at most 15 characters pass and the zeroed buffer
    // still ends in a null for inet_pton.
    if (text.empty() || text.size() >= INET_ADDRSTRLEN)
        return std::nullopt;
    char buf[INET_ADDRSTRLEN] = {};
    std::copy(text.begin(), text.end(), buf);
    in_addr a{};
    // inet_pton takes exactly four decimal parts: no hex, octal or short forms
    // that inet_addr would quietly turn into some other address.
    if (::inet_pton(AF_INET, buf, &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string ipv4Text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::vector<uint32_t> ownNetworkHosts(const std::vector<platform::Ipv4Interface>& interfaces) {
    constexpr uint32_t kSlash24 = 0xFFFFFF00u;
    // Gathered from every interface, even those skipped below, before any host is listed.
    std::unordered_set<uint32_t> own;
    for (const auto& i : interfaces)
        own.insert(i.address);
    std::vector<uint32_t> hosts;
    std::unordered_set<uint32_t> listed;
    for (const auto& i : interfaces) {
        if (!i.up || i.loopback || isLoopbackIpv4(i.address) || isMulticastIpv4(i.address) ||
            (i.address >> 24) == 0)
            continue;
        // The larger mask is the narrower network: a /16 is cut to the /24 around the address, at
        // most 254 hosts, while a /28 stays.
        const uint32_t mask = std::max(i.netmask, kSlash24);
        const uint32_t network = i.address & mask;
        const uint32_t broadcast = network | ~mask;
        // Both ends are left out: a /30 gives two candidates, a /31 none. `listed` drops repeats
        // when interfaces share a network.
        for (uint32_t h = network + 1; h < broadcast; ++h)
            if (!own.count(h) && listed.insert(h).second)
                hosts.push_back(h);
    }
    return hosts;
}

} // namespace vel
