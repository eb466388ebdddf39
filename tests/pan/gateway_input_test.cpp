/*
 * Feeds the PAN server raw gateway chunks and XML lines and checks which lines it accepts and
 * where it passes them. Chunks are gathered per connection until a CR or LF; the line is then
 * looked through for its kind, handed to the forward mock and decoded into rx(), and the telemetry
 * mock is called for WS lines or the heartbeat mock for WZ lines. XML lines arrive whole and are
 * not forwarded. The mocks' expectations are set before the input they apply to, because the
 * handlers run inside the call that delivers the bytes.
 */
#include "pan_fixture.h"

namespace {

using namespace pantest;
using ::testing::_;
using ::testing::Invoke;

using GatewayInput = PanFixture;

// 42 bytes encode to exactly 56 base64 characters without padding, the length that the line rules
// below turn on. The step of 7 makes the bytes differ from one another, so a shifted or mixed-up
// packet shows.
std::vector<uint8_t> fullPacket() {
    std::vector<uint8_t> p(42);
    for (int i = 0; i < 42; ++i)
        p[i] = static_cast<uint8_t>(i * 7 + 1);
    return p;
}

TEST_F(GatewayInput, IpLineIsTakenWhole) {
    const std::string line = "WS=" + encode(fullPacket()); // 56 characters, no CRC
    int source = -1;
    uint32_t size = 0;
    EXPECT_CALL(forward, forwardPacket(std::string_view(line)));
    // The state is read inside the handler, which proves that the source and the decoded packet
    // are in place before the handler is called, not just afterwards.
    EXPECT_CALL(telemetry, handlePacketWS()).WillOnce(Invoke([&] {
        source = server.rx().packetSource;
        size = server.rx().b64.size;
    }));
    // The address bytes come last part first, so {1, 2, 3, 4} is shown as 4.3.2.1. The logged size
    // of 60 is the 59-character line plus its CR.
    ipEvent(line + "\r", {1, 2, 3, 4});
    EXPECT_EQ(source, 1);
    EXPECT_EQ(size, 42u);
    EXPECT_STREQ(server.rx().sourceIpText, "4.3.2.1");
    EXPECT_TRUE(server.rx().ipAlive);
    EXPECT_EQ(server.rx().ipIdleSecs, 0u);
    EXPECT_TRUE(debug.has("handlePacketIp 4.3.2.1 sz=60 [" + line + "\r]"));
    EXPECT_EQ(server.rxCounters().ipEvents, 1u);
    EXPECT_EQ(server.rxCounters().ipLines, 1u);
}

TEST_F(GatewayInput, LinesSpanEventsAndShareThem) {
    const std::string a = "WS=" + encode(fullPacket());
    const std::string b = "WZ=" + encode({9, 8, 7}) + "C3";
    EXPECT_CALL(telemetry, handlePacketWS()).Times(1);
    EXPECT_CALL(heartbeat, handlePacketWZ_HeartBeat()).Times(1);
    ipEvent(a.substr(0, 20));
    // An unfinished line is no sign of life; the gateway counts as alive once a line is complete.
    EXPECT_FALSE(server.rx().ipAlive);
    // Ends the first line and begins the second in one event. The extra LFs close empty lines,
    // which are not counted, so the total stays at 2.
    ipEvent(a.substr(20) + "\r\n\n" + b);
    ipEvent("\r");
    EXPECT_EQ(server.rxCounters().ipLines, 2u);
}

TEST_F(GatewayInput, HandlerLineRules) {
    const std::string b56 = encode(fullPacket());
    const std::string fiftySix = b56.substr(0, 52) + "9Fxy"; // base64, CRC and two more
    // A bare line is accepted with exactly 56 characters after the "=". It gets a "WS=" prefix and
    // loses its last two characters, which leaves 54. One character fewer or more, a ",S=" inside
    // or another first character means that nothing is forwarded.
    const struct {
        const char* name;
        std::string received;
        std::string forwarded; // "" = nothing handed on
    } cases[] = {
        {"WS= from its start", "junk WS=" + b56, "WS=" + b56},
        {"WZ= loses the last two characters", "xWZ=" + b56 + ",S=110076862C7", "WZ=" + b56},
        {"= and 56 characters", "=" + fiftySix, "WS=" + fiftySix.substr(0, 54)},
        {"= and 55 characters", "=" + fiftySix.substr(1), ""},
        {"= and 57 characters", "=" + fiftySix + "z", ""},
        {"57 characters with ,S=", "=" + fiftySix.substr(0, 50) + ",S=123", ""},
        {"57 characters not starting with =", "A" + fiftySix, ""},
        {"bytes above 0x7F are skipped", "WS=\x80\xFF" + b56, "WS=" + b56},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so it stays empty when the line is refused and forwardPacket is not
        // called.
        std::string got;
        ON_CALL(forward, forwardPacket(_)).WillByDefault(Invoke([&](std::string_view l) {
            got = std::string(l);
        }));
        ipEvent(c.received + "\n");
        EXPECT_EQ(got, c.forwarded) << c.name;
    }
    // The serial comes from the WZ case, where the last two characters, C7, are cut off before the
    // number is read. The later line with ",S=123" is refused and must not replace it.
    EXPECT_EQ(server.rx().panSerial, 110076862u);
}

TEST_F(GatewayInput, BareLineKeepsItsBodyUnchecked) {
    const std::string fiftySix = encode(fullPacket()).substr(0, 52) + "9Fxy";
    ipEvent("=" + fiftySix + "\r");
    // 54 characters remain: 52 of base64 and the "9F". They are not compared with a computed CRC,
    // so the error count stays at 0.
    EXPECT_EQ(server.rx().b64Text, fiftySix.substr(0, 54));
    EXPECT_EQ(server.rxCounters().crcErrors, 0u);
}

TEST_F(GatewayInput, EachConnectionAssemblesItsOwnLines) {
    // Two gateways' chunks arrive interleaved: each line stays whole.
    const std::string a = "WS=" + encode(fullPacket());
    std::vector<uint8_t> other = fullPacket();
    // Changes the first byte, so the two lines differ and a mix-up between the connections would
    // show.
    other[0] = 0x55;
    const std::string b = "WS=" + encode(other);
    std::vector<std::string> handled;
    ON_CALL(forward, forwardPacket(_)).WillByDefault(Invoke([&](std::string_view l) {
        handled.emplace_back(l);
    }));
    // Three complete lines in this test: one from each of the two connections, then one more after
    // the closes.
    EXPECT_CALL(telemetry, handlePacketWS()).Times(3);
    auto event = [&](uint16_t conId, const std::string& bytes) {
        const uint8_t source[4] = {static_cast<uint8_t>(conId), 0, 0, 10};
        server.handlePacketIp(source, reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<int>(bytes.size()), conId);
    };
    event(1, a.substr(0, 30));
    event(2, b.substr(0, 17));
    event(1, a.substr(30, 10));
    event(2, b.substr(17) + "\r");
    event(1, a.substr(40) + "\r");
    // The line from connection 2 gets its CR first, so it is handled first although connection 1
    // began earlier.
    EXPECT_EQ(handled, (std::vector<std::string>{b, a}));

    // A connection that ends takes its unfinished line with it.
    event(3, "WS=" + std::string(20, 'Q'));
    // Leaves five characters waiting on connection 1. If closing did not discard them, they would
    // stand in front of the full line sent below and spoil it.
    event(1, a.substr(0, 5));
    server.ipConnectionClosed(3);
    event(3, "\r"); // a new connection that got the same id
    server.ipConnectionClosed(1);
    event(1, a + "\r");
    // The lone CR on the reused id 3 adds nothing, since the 23 characters sent before the close
    // are gone.
    EXPECT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled.back(), a);
}

TEST_F(GatewayInput, OverlongIpLineIsCutAndRefused) {
    ipEvent("WS=" + std::string(5000, 'A') + "\r");
    EXPECT_TRUE(debug.has("ZPanServer::handlePacket  error size=4095"));
    // The buffer must be empty again after the refusal, or the rest of the overlong line would run
    // into the next one.
    EXPECT_EQ(server.rx().ipLineLen, 0u);
    EXPECT_CALL(telemetry, handlePacketWS());
    ipEvent("WS=" + encode(fullPacket()) + "\r");
}

TEST_F(GatewayInput, XmlLines) {
    const std::string b56 = encode(fullPacket());
    // Logging of incoming packets is on, so the empty log checked below shows that XML lines are
    // not written there.
    opts.get().inPackets = 1;
    EXPECT_CALL(forward, forwardPacket(_)).Times(0);
    uint32_t size = 0;
    EXPECT_CALL(telemetry, handlePacketWS()).WillOnce(Invoke([&] { size = server.rx().b64.size; }));
    server.handlePacketXml("WS=" + b56 + "9F");
    EXPECT_EQ(size, 42u);
    // The two characters after the base64 text are cut off and do not reach the decoder.
    EXPECT_EQ(server.rx().b64Text, b56);
    EXPECT_EQ(usbLog("VEL-Packet-RX.LOG"), "");

    EXPECT_CALL(heartbeat, handlePacketWZ_HeartBeat());
    // The cut of two characters applies here too: "XY" goes first, and the serial is then read as
    // 110076862.
    server.handlePacketXml("WZ=" + encode({1, 2, 3, 4, 5, 6}) + ",S=110076862XY");
    EXPECT_EQ(server.rx().panSerial, 110076862u);
    EXPECT_EQ(server.rx().b64.size, 6u);
    EXPECT_TRUE(debug.has("WZ Serial= 110076862"));

    // Too short, too long once its two last characters are cut, or no kind.
    server.handlePacketXml("WS=QUJDREVGR0g");
    // 131 characters, so 129 are left after the cut.
    server.handlePacketXml("WS=" + std::string(128, 'A'));
    server.handlePacketXml("AT=" + b56);
    EXPECT_EQ(server.rxCounters().xmlIgnored, 3u);
    EXPECT_EQ(server.rxCounters().xmlLines, 2u);
}

TEST_F(GatewayInput, XmlKeepsThePacketSource) {
    // The line holds no packet, yet its event still records the gateway's address. The XML line
    // that comes later must leave both that address and the packet source as they were.
    ipEvent("junk\r", {5, 6, 7, 8});
    handle(1, "WS=QUJD");
    server.handlePacketXml("WS=" + encode(fullPacket()) + "9F");
    EXPECT_EQ(server.rx().packetSource, 1);
    EXPECT_EQ(server.rx().rxHeader.gateway[0], 5);
    EXPECT_EQ(server.rx().rxHeader.gateway4, 8);
}

} // namespace
