/*
 * Follows telemetry from the wire into the inverter table, the window's list, the logs and the
 * node list. "WS=" lines come in through the serial path or the IP gateway, and the 2018 frames
 * through the packet protocol handler. A first packet creates a record and later ones update that
 * same record and reset its timer. The remaining tests cover input that must leave the table
 * alone: serial numbers out of range, short packets, cut frames and frames that are filtered out.
 */
#include "server_fixture.h"

namespace {

using namespace pantest;
using Telemetry = ServerFixture;

TEST_F(Telemetry, WorkedExampleCreatesOneListedRecord) {
    // Goes in byte by byte with a CR, so framing and the CRC check are covered too; the other
    // "WS=" tests start at handlePacket.
    for (unsigned char c : kExampleLine + "\r")
        server.rxSerialByte(c);

    ASSERT_EQ(server.table().inverterCount(), 1u);
    const vel::TInverterRecord* r = record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->serial(), 110076862u);
    EXPECT_EQ(r->mac.umac, 0x34C69A00u);
    EXPECT_EQ(r->owner, &server);
    EXPECT_EQ(r->packetCount, 1u);
    // List texts are padded on the left to a fixed width, so the blanks are part of what is
    // expected.
    EXPECT_EQ(r->listRow.serial, " 110076862");
    EXPECT_EQ(r->listRow.acWatts, "  49");
    EXPECT_EQ(r->listRow.acVolts, " 240");
    EXPECT_EQ(r->listRow.frequency, "59");
    // 14 and 666 make 14.666, shown as 14.66: the last digit is cut off, not rounded.
    EXPECT_EQ(r->listRow.lifetime, "   14.66");
    EXPECT_NE(r->listRow.status.find("RUN-OK"), std::string::npos);
    EXPECT_NE(r->listRow.modes.find("ENG "), std::string::npos);
    EXPECT_EQ(r->listRow.linkQuality, "99");

    EXPECT_EQ(window.counts, std::vector<int>{1});
    EXPECT_EQ(window.rows.back(), 0);
    EXPECT_EQ(server.wsCnt(), 1u);
    EXPECT_TRUE(debug.has("handlePacketWS() b64.size=39"));
    EXPECT_NE(debugLogOf().find(" Add 110076862"), std::string::npos);
    // The radio behind the packet joins the node list.
    ASSERT_EQ(nodes.nodes().size(), 1u);
    EXPECT_EQ(nodes.nodes()[0]->kind, vel::TZigbeeETRX::Inverter);
}

TEST_F(Telemetry, SecondPacketUpdatesTheSameRecordAndResetsItsTimer) {
    sendWs(WsPacket{});
    vel::TInverterRecord* first = record();
    ASSERT_NE(first, nullptr);
    // Set by hand, so that the reset to 0 and the old value in the debug line can be told from a
    // timer that never ran.
    first->secTimer = 7;
    WsPacket next;
    next.acPower = 250;
    // Forgets the call made for the first packet; after this an entry would mean the unchanged
    // count was sent again.
    window.counts.clear();
    sendWs(next);

    EXPECT_EQ(server.table().inverterCount(), 1u);
    EXPECT_EQ(record(), first);
    EXPECT_EQ(first->secTimer, 0u);
    EXPECT_EQ(first->header.acPower, 250);
    EXPECT_EQ(first->listRow.acWatts, " 250");
    EXPECT_TRUE(debug.has("110076862  reset secTimer=7"));
    EXPECT_TRUE(window.counts.empty()); // the count did not change
    EXPECT_EQ(window.rows.back(), 0);
}

TEST_F(Telemetry, SerialNumberLimits) {
    struct Case {
        uint32_t serial;
        bool accepted;
    };
    // Both ends of the range are accepted, 100000000 and 2100000000, and their outer neighbours
    // are refused.
    const Case cases[] = {
        {99999999, false}, {100000000, true}, {2100000000, true}, {2100000001, false}, {0, false}};
    for (const Case& c : cases) {
        WsPacket p;
        p.serial = c.serial;
        // Without this, a message from an earlier refused case would still be found when an
        // accepted one is checked.
        debug.lines.clear();
        sendWs(p);
        EXPECT_EQ(record(c.serial) != nullptr, c.accepted) << c.serial;
        EXPECT_EQ(debug.has("Ignoring bad mac"), !c.accepted) << c.serial;
    }
    EXPECT_EQ(server.wsCnt(), 2u); // only valid packets count
}

TEST_F(Telemetry, ShortTelemetryIsLoggedAndChangesNothing) {
    opts.get().logPacketError = 1;
    WsPacket p;
    // The alarm field takes offsets 37 and 38, so 39 bytes is the least that holds it; 38 cuts off
    // its second byte.
    p.length = 38;
    const std::string b64 = encode(p.bytes());
    sendWs(p);

    EXPECT_EQ(server.table().inverterCount(), 0u);
    EXPECT_TRUE(window.counts.empty());
    const std::string log = usbLog("VEL-Packet-Unknown.log");
    EXPECT_NE(log.find("\r\nWS=" + b64 + "\r\nSerial=110076862\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Unexpected packet size=38 [" + b64 + "]\r\n"), std::string::npos) << log;

    opts.get().logPacketError = 0;
    // Removes the first packet's log, so that an empty result below proves the second one wrote
    // nothing with the option off.
    std::filesystem::remove(scratch / "logs" / "Log" / "USB" / "VEL-Packet-Unknown.log");
    sendWs(p);
    EXPECT_EQ(usbLog("VEL-Packet-Unknown.log"), "");
}

TEST_F(Telemetry, EighteenBytePayloadGoesToTheRadioConsole) {
    WsPacket p;
    // The payload stops just before the size and command bytes at offsets 18 and 19, so its length
    // is what marks it out.
    p.length = 18;
    sendWs(p);
    EXPECT_EQ(radioConsole.count("em250 18"), 1);
    EXPECT_EQ(server.table().inverterCount(), 0u);
    EXPECT_TRUE(debug.has("EM250 VID packet"));
    EXPECT_TRUE(debug.has("handlePacket_EM250"));
}

TEST_F(Telemetry, HiddenInverterIsUpdatedButNotResorted) {
    // Has to come before the first packet, because the new record takes its hidden flag from this
    // entry.
    iniEntry(110076862, true);
    sendWs(WsPacket{});
    vel::TInverterRecord* r = record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hidden, 1);
    EXPECT_FALSE(server.table().inVisibleList(*r));
    EXPECT_EQ(debugLogOf().find(" Add "), std::string::npos);

    // Taken after the first packet, so only what the second one does to the list is compared. Its
    // values must still reach the record.
    const int before = window.calls();
    WsPacket next;
    next.acPower = 300;
    sendWs(next);
    EXPECT_EQ(r->header.acPower, 300);
    EXPECT_EQ(window.calls(), before);
}

TEST_F(Telemetry, InPacketsLogsHeaderAndRecordDumps) {
    opts.get().inPackets = 1;
    WsPacket p;
    p.alarm = 0x0001;
    sendWs(p);
    const std::string log = usbLog("VEL-Packet-WS.LOG");
    EXPECT_NE(log.find("Base64 binary=42 input=["), std::string::npos);
    // The command is shown as character and number: '0' is 48.
    EXPECT_NE(log.find("Serial=110076862 up=2 size=20 cmd=0.48 vid=0"), std::string::npos);
    EXPECT_NE(log.find("Alarm=1"), std::string::npos);
    EXPECT_NE(log.find(" TInverterRecord indx="), std::string::npos);
}

TEST_F(Telemetry, PacketsFromTheIpGatewayNameTheirGateway) {
    // The address arrives with its last part first, so both the text and the number must come out
    // reversed.
    const uint8_t source[4] = {7, 1, 168, 192};
    // No CRC is appended here, unlike in sendWs: a line from the gateway is taken without one.
    const std::string line = "WS=" + encode(WsPacket{}.bytes()) + "\r\n";
    server.handlePacketIp(source, reinterpret_cast<const uint8_t*>(line.data()),
                          static_cast<int>(line.size()));
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->sourceIpText, "192.168.1.7");
    EXPECT_EQ(record()->sourceIpNumber, 0xC0A80107u);
}

class Telemetry2018 : public ServerFixture {
  protected:
    std::vector<uint8_t> frame2018(uint32_t serial) {
        // Type 26 and 82 bytes make a full 2018 telemetry frame; the tests change only the serial
        // number or the length.
        std::vector<uint8_t> f = znetFrame(serial, 26, 82);
        f[16] = 154 + 40; // link quality 40
        return f;
    }
};

TEST_F(Telemetry2018, FrameCreatesThenUpdatesItsRecord) {
    frame(frame2018(150000000));
    vel::TInverterRecord* r = record(150000000);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count2018, 1);
    EXPECT_EQ(r->rssi2018, 40);
    EXPECT_EQ(window.counts, std::vector<int>{1});
    EXPECT_TRUE(debug.has("Add nrec= 1"));
    EXPECT_EQ(inverterConsole.events, std::vector<std::string>{"telemetry 82"});

    // Any value but 0 will do; the second frame must bring it back to 0, as a "WS=" packet does.
    r->secTimer = 5;
    frame(frame2018(150000000));
    EXPECT_EQ(server.table().inverterCount(), 1u);
    EXPECT_EQ(r->count2018, 2);
    EXPECT_EQ(r->secTimer, 0u);
}

TEST_F(Telemetry2018, FilterOnChangesNothing) {
    opts.get().telem2018Filter = 1;
    frame(frame2018(150000000));
    EXPECT_EQ(server.table().inverterCount(), 0u);
    // The filter stops the frame before the inverter console as well, not just before the table.
    EXPECT_TRUE(inverterConsole.events.empty());
    EXPECT_EQ(window.calls(), 0);
}

TEST_F(Telemetry2018, CutFrameIsDropped) {
    // A full frame goes first and must not be counted, so the 1 below belongs to the cut one. The
    // other serial number would give away a record made from it.
    frame(frame2018(150000000));
    std::vector<uint8_t> cut = frame2018(160000000);
    cut.resize(60);
    frame(cut);
    EXPECT_EQ(record(160000000), nullptr);
    EXPECT_EQ(server.counters().framesTooShort, 1u);
}

TEST_F(Telemetry2018, BadSerialIsLoggedAsBadMac) {
    frame(frame2018(99999999));
    EXPECT_EQ(server.table().inverterCount(), 0u);
    const std::string log = logFile(std::filesystem::path("Log") / "Bad MAC Error.log");
    // With position 0, rfind tests whether the log starts with this text. 99999999 is 5f5e0ff in
    // hex, printed right after the upper half 34c69a00, while the dump shows the same bytes in
    // wire order, low byte first.
    EXPECT_EQ(log.rfind("Bad Mac # 99999999 0x 34c69a005f5e0ff\r\nHEX[00.00]FFE0F505009AC634", 0),
              0u)
        << log;
    // 82 bytes: six rows, the last "HEX[80.50]" with two bytes.
    EXPECT_NE(log.find("HEX[80.50]0000\r\n\r\n\r\n"), std::string::npos) << log;
    EXPECT_TRUE(debug.has("Bad Mac SN:99999999 EUI:34c69a005f5e0ff"));
}

} // namespace
