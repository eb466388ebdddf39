/*
 * Copies the IPv4 entries of the list that getifaddrs allocates into plain host-order records. The
 * list is freed on every way out, and a failed call gives an empty vector.
 */
#include "platform/ipv4_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace vel::platform {
namespace {

struct IfAddrsFree {
    void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

uint32_t hostOrder(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET)
        return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
}

} // namespace

std::vector<Ipv4Interface> ipv4Interfaces() {
    std::vector<Ipv4Interface> out;
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0)
        return out;
    const std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
    for (const ifaddrs* a = list.get(); a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        Ipv4Interface i;
        i.address = hostOrder(a->ifa_addr);
        i.netmask = hostOrder(a->ifa_netmask);
        i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        i.up = (a->ifa_flags & IFF_UP) != 0;
        out.push_back(i);
    }
    return out;
}

} // namespace vel::platform
