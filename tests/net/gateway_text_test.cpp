// The pure pieces of the Ethernet gateway client: reading the XML page,
// bounding the hand-over texts, reading addresses and listing the hosts of
// this machine's own networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "net/gateway_handover.h"
#include "net/gateway_page.h"
#include "net/ipv4_address.h"

namespace vel {
namespace {

TEST(GatewayPage, ReadsLinesServerTextAndStatusInFixedOrder) {
    const std::string xml = "<?xml version=\"1.0\"?>\n"
                            "<response>"
                            "<timeSinceReset>5d</timeSinceReset>"
                            "<zigbeeData>WS=abc\nWZ=def\n</zigbeeData>"
                            "<serverData>hello &amp; bye</serverData>"
                            "<connectionStatus>UP</connectionStatus>"
                            "</response>";
    GatewayPage page;
    ASSERT_TRUE(parseGatewayPage(xml, page));
    EXPECT_EQ(page.zigbee, "WS=abc\nWZ=def\n");
    EXPECT_EQ(page.server, "hello & bye");
    // Table order, not page order; labels dotted out to 50 characters.
    EXPECT_EQ(page.status, "TCP connection Status.............................  UP\n"
                           "TCP connection time since reset...................  5d\n");
}

TEST(GatewayPage, RefusesPagesThatAreNotAGatewayAnswer) {
    GatewayPage page;
    EXPECT_FALSE(parseGatewayPage("<html><body>router login</body></html>", page));
    EXPECT_FALSE(parseGatewayPage("<response><zigbeeData>WS=abc</zigbee", page));
    EXPECT_FALSE(parseGatewayPage("", page));
    // A response nested deeper is not the page's top-level element.
    EXPECT_FALSE(parseGatewayPage("<a><response/></a>", page));
}

TEST(GatewayPage, DeclaredEntitiesAreNeverExpanded) {
    const std::string xml = "<?xml version=\"1.0\"?>\n"
                            "<!DOCTYPE r [<!ENTITY a \"AAAAAAAAAAAAAAAAAAAA\">"
                            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
                            "<response><zigbeeData>&b;&ext;</zigbeeData></response>";
    GatewayPage page;
    if (parseGatewayPage(xml, page)) {
        EXPECT_EQ(page.zigbee.find("AAAA"), std::string::npos) << page.zigbee;
    }
    EXPECT_EQ(page.zigbee.find("root:"), std::string::npos);
}

TEST(GatewayHandover, AppendsWholeLinesOnlyOnceTheTextIsFull) {
    struct Case {
        std::string before, add;
        std::size_t cap;
        std::string after;
        std::size_t dropped;
    };
    const Case cases[] = {
        {"", "AAAA\nBBBB\n", 20, "AAAA\nBBBB\n", 0},
        // No room for the second line: it goes whole, the first stays.
        {"", "AAAA\nBBBB\n", 8, "AAAA\n", 5},
        // A piece without a line end that does not fit is dropped whole.
        {"", "AAAAAAAAAA", 8, "", 10},
        // The last poll's unended line gets its line end first.
        {"AAAA", "BBBB", 20, "AAAA\nBBBB", 0},
        {"AAAA\n", "BBBB\nCC", 11, "AAAA\nBBBB\n", 2},
        {"FULL", "more\n", 4, "FULL", 5},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        EXPECT_EQ(appendWholeLines(text, c.add, c.cap), c.dropped) << c.before << "+" << c.add;
        EXPECT_EQ(text, c.after) << c.before << "+" << c.add;
    }
}

TEST(GatewayHandover, TakeEmptiesAndCountsPolls) {
    GatewayHandover h;
    EXPECT_EQ(h.take().polls, 0u);
    h.put("conn 1", "WS=1\n", "");
    h.put("conn 2", "WS=2\n", "srv");
    GatewayTake t = h.take();
    EXPECT_EQ(t.polls, 2u);
    EXPECT_EQ(t.connection, "conn 2");
    EXPECT_EQ(t.zigbee, "WS=1\nWS=2\n");
    EXPECT_EQ(t.server, "srv");
    EXPECT_EQ(h.take().polls, 0u);
}

TEST(Ipv4Address, ReadsOnlyFourDecimalParts) {
    EXPECT_EQ(parseIpv4("192.168.1.77"), 0xC0A8014Du);
    EXPECT_EQ(parseIpv4("  10.0.0.5 "), 0x0A000005u);
    for (const char* bad : {"", " ", "0x7f.1", "127.1", "1.2.3.4.5", "256.1.1.1", "host.lan",
                            "1.2.3.4/24", "1.2.3.4:80"})
        EXPECT_FALSE(parseIpv4(bad)) << bad;
    EXPECT_EQ(ipv4Text(0xC0A8014Du), "192.168.1.77");
}

TEST(Ipv4Address, OwnNetworkHostsStayInsideEachInterfacesSlash24) {
    using platform::Ipv4Interface;
    const auto ip = [](const char* t) { return *parseIpv4(t); };
    // A /16 is searched only in the /24 around the address; the machine's
    // own addresses, the network and broadcast addresses are left out.
    auto hosts = ownNetworkHosts({{ip("10.1.2.3"), ip("255.255.0.0"), false, true}});
    EXPECT_EQ(hosts.size(), 253u);
    EXPECT_EQ(hosts.front(), ip("10.1.2.1"));
    EXPECT_EQ(hosts.back(), ip("10.1.2.254"));
    EXPECT_EQ(std::count(hosts.begin(), hosts.end(), ip("10.1.2.3")), 0);

    // A narrower network keeps its own bounds.
    hosts = ownNetworkHosts({{ip("192.168.5.9"), ip("255.255.255.252"), false, true}});
    EXPECT_EQ(hosts, std::vector<uint32_t>{ip("192.168.5.10")});

    // Loopback and interfaces that are down give nothing; a second address
    // on the same /24 is neither asked nor listed twice.
    hosts = ownNetworkHosts({{ip("127.0.0.1"), ip("255.0.0.0"), true, true},
                             {ip("172.16.0.1"), ip("255.255.255.0"), false, false},
                             {ip("192.168.7.1"), ip("255.255.255.0"), false, true},
                             {ip("192.168.7.2"), ip("255.255.255.0"), false, true}});
    EXPECT_EQ(hosts.size(), 252u);
    EXPECT_EQ(hosts.front(), ip("192.168.7.3"));
}

} // namespace
} // namespace vel
