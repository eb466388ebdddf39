/*
 * Collects the host name and address texts from the system in one pass over the interface list.
 * Loopback addresses go to a list of their own, used only when the other stays empty. Failures
 * leave their part of the result empty.
 */
#include "platform/net_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace vel::platform {
namespace {

struct IfAddrsFree {
    void operator()(ifaddrs* p) const { freeifaddrs(p); }
};

// Texts past the limit are dropped silently, as are repeats of an address already listed.
void addUnique(std::vector<std::string>& list, std::string text) {
    if (list.size() < kMaxLocalAddresses && std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(std::move(text));
}

} // namespace

NetInfo localNetInfo() {
    NetInfo info;
    // One byte less is offered than the buffer has, so a cut-off name still ends in a zero.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        info.hostName = host;

    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0)
        return info;
    const std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
    std::vector<std::string> loopback;
    for (const ifaddrs* a = list.get(); a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            continue;
        addUnique((a->ifa_flags & IFF_LOOPBACK) ? loopback : info.addresses, text);
    }
    if (info.addresses.empty())
        info.addresses = std::move(loopback);
    return info;
}

} // namespace vel::platform
