// Radio heartbeats, the coordinator's boot notice and the first-traffic sound.
#include "server_fixture.h"

namespace {

using namespace pantest;

// A heartbeat payload: EUI at 0, the node's MAC at 20, the mark at 28.
std::vector<uint8_t> heartbeat(uint32_t nodeSerial, uint8_t mark = 'H', std::size_t length = 40) {
    std::vector<uint8_t> b(length);
    const uint64_t eui = 0x34C69A00068FA3BEull;
    for (int i = 0; i < 8; ++i)
        b[std::size_t(i)] = static_cast<uint8_t>(eui >> (8 * i));
    const uint64_t mac = uint64_t(0x34C69A00) << 32 | nodeSerial;
    for (int i = 0; i < 8 && 20 + i < int(length); ++i)
        b[std::size_t(20 + i)] = static_cast<uint8_t>(mac >> (8 * i));
    if (length > 28)
        b[28] = mark;
    return b;
}

class Heartbeats : public ServerFixture {
  protected:
    // A "WZ=" line with its CRC and, when given, the coordinator's serial.
    void sendWz(const std::vector<uint8_t>& payload, const std::string& panSerial = "") {
        std::string line = withCrc("WZ=" + encode(payload));
        if (!panSerial.empty())
            line += ",S=" + panSerial;
        sendLine(line);
    }
};

TEST_F(Heartbeats, WithoutTheMarkOnlyLogged) {
    opts.get().panWZDebug = 1;
    sendWz(heartbeat(120000000, 'X'));
    EXPECT_EQ(server.wzCnt(), 1u);
    EXPECT_TRUE(nodes.nodes().empty());
    const std::string log = usbLog("VEL-Packet-WZ.LOG");
    EXPECT_NE(log.find(" Logging WZ packets from PAN EM250\r\n"
                       "handlePacketWZ() EUI Hex:34c69a00068fa3be Dec:3802896260261716926\r\n"
                       "Hex:[be 0] [a3 1] "),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("EUI Hex:34c69a0007270e00"), std::string::npos); // no node line
}

TEST_F(Heartbeats, CoordinatorHeartbeatMakesThePanEuiKnown) {
    sendWz(heartbeat(110076862), "110076862");
    ASSERT_EQ(nodes.nodes().size(), 1u);
    const vel::TZigbeeETRX& node = *nodes.nodes()[0];
    EXPECT_EQ(node.kind, vel::TZigbeeETRX::UsbGateway);
    EXPECT_EQ(std::string(opts.get().euiPan), "34c69a00068fa3be");
    EXPECT_EQ(server.panEui(), 0x34C69A00068FA3BEull);
    EXPECT_EQ(radioConsole.count("boot 50"), 1);

    nodes.nodes()[0]->ageSecs = 33;
    sendWz(heartbeat(110076862), "110076862");
    EXPECT_EQ(nodes.nodes().size(), 1u);
    EXPECT_EQ(nodes.nodes()[0]->ageSecs, 0u);
    EXPECT_EQ(server.wzCnt(), 2u);
}

TEST_F(Heartbeats, InverterNodesAndTheHideSetting) {
    iniEntry(120000000, true);
    struct Case {
        bool hideMode;
        std::size_t nodesAfter;
    };
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        nodes.clearNodes();
        server.setHide(c.hideMode);
        sendWz(heartbeat(120000000));
        EXPECT_EQ(nodes.nodes().size(), c.nodesAfter) << c.hideMode;
    }
    EXPECT_EQ(nodes.nodes()[0]->kind, vel::TZigbeeETRX::Inverter);
    // A heartbeat never makes an inverter record.
    EXPECT_EQ(server.table().inverterCount(), 0u);
}

TEST_F(Heartbeats, ShortPayloadIsNoHeartbeat) {
    sendWz(heartbeat(120000000));
    nodes.clearNodes();
    // The decoded buffer still holds the earlier packet's bytes 20 to 28.
    sendWz(heartbeat(120000000, 'H', 21));
    EXPECT_TRUE(nodes.nodes().empty());
}

TEST_F(Heartbeats, CoordinatorBoot) {
    struct Case {
        int autoBoot;
        int32_t radioStateAfter;
    };
    for (const Case c : {Case{0, 0}, Case{1, 2}}) {
        opts.get().panBootAuto = c.autoBoot;
        const uint32_t before = server.etrxBoot();
        sendLine("??");
        EXPECT_EQ(server.etrxBoot(), before + 1);
        EXPECT_EQ(server.rx().radioState, c.radioStateAfter);
    }
    EXPECT_EQ(sound.played, (std::vector<std::string>{"system:MouseClick", "system:MouseClick"}));
    EXPECT_EQ(radioConsole.count("boot 0"), 2);
    EXPECT_EQ(inverterConsole.events, (std::vector<std::string>{"booted", "booted"}));
    EXPECT_TRUE(debug.has("handlePacket Pan Coodinator Boot"));

    // The radio console's own boot report: no notice back to it.
    server.handlePacketPanBoot(0);
    EXPECT_EQ(radioConsole.count("boot 0"), 2);
}

TEST_F(Heartbeats, FirstTrafficSound) {
    struct Case {
        const char* steps;
        int sounds;
    };
    const Case cases[] = {
        {"S", 1},   // the first WS packet after the port opened
        {"SS", 1},  // not the second
        {"ZS", 0},  // a heartbeat came first
        {"SOS", 2}, // reopening the port starts again
        // A coordinator boot came first. Boots are counted for the
        // program's life, so this case comes last.
        {"BS", 0},
    };
    // Steps: 'S' a WS packet, 'Z' a heartbeat, 'B' a coordinator boot, 'O'
    // the port opened anew.
    for (const Case& c : cases) {
        port.openAutoResult = 1;
        server.secProc(); // the port opens: counters back to 0
        sound.played.clear();
        for (const char* s = c.steps; *s; ++s) {
            switch (*s) {
            case 'S':
                sendWs(WsPacket{});
                break;
            case 'Z':
                sendLine(withCrc("WZ=" + encode(heartbeat(120000000))));
                break;
            case 'B':
                server.handlePacketPanBoot(0);
                break;
            case 'O':
                port.openAutoResult = 1;
                server.secProc();
                break;
            }
        }
        int passSounds = 0;
        for (const auto& p : sound.played)
            passSounds += p == "VEL-pass.wav";
        EXPECT_EQ(passSounds, c.sounds) << c.steps;
    }
}

} // namespace
