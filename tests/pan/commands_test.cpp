// Command lines to the radio and the inverters, and the replies to VID
// reads and writes.
#include "server_fixture.h"

namespace {

using namespace pantest;
using Commands = ServerFixture;
using VidReplies = ServerFixture;

// As packet bytes this is BE A3 8F 06 00 9A C6 34, which is why the expected lines below begin
// with the same base64 text.
const vel::InverterMac kMac{110076862, 0x34C69A00};

TEST_F(Commands, VidReadLineIsExactlyTheWorkedExample) {
    server.putWifi_ReadFromVID(kMac, '6');
    // The 13 packet bytes end in 63 00 56 01 36: class 'c', code 0x0056, length 1 and the VID '6'
    // as the value. In base64 they take 20 characters, and with "WS=", the CRC and the CR the line
    // has 26.
    EXPECT_EQ(port.written, "WS=vqOPBgCaxjRjAFYBNg==F3\r");
    EXPECT_EQ(port.written.size(), 26u);
    // The byte count for the second includes the prefix, the CRC and the CR, that is, what really
    // goes over the port.
    EXPECT_EQ(server.txBytesThisSecond(), 26u);
    EXPECT_TRUE(debug.has("putDozozi_ReadFromVID 110076862"));
}

TEST_F(Commands, ReadVidPendingMarksTheRecord) {
    // A telemetry packet has to come first, because it creates the record that record() returns.
    // It also triggers a version request, so the port is cleared before the read.
    sendWs(WsPacket{});
    vel::TInverterRecord& r = *record();
    port.written.clear();
    // Sends the same line as putWifi_ReadFromVID and also notes in the record which VID is
    // awaited, so that the reply can clear the mark.
    server.readVidPending(r, '6');
    EXPECT_EQ(r.vidRead.pending, 1);
    EXPECT_EQ(r.vidRead.vid, '6');
    EXPECT_EQ(port.written, "WS=vqOPBgCaxjRjAFYBNg==F3\r");
}

TEST_F(Commands, WritePathGuards) {
    // Lines of 128 bytes or more never leave.
    const std::string longLine(128, 'A');
    server.putCom_TxPacket(longLine.data(), 128);
    EXPECT_EQ(port.written, "");
    EXPECT_TRUE(debug.has("putDozoziTxPacket size=128"));

    // Nothing is written while an XModem upload owns the port.
    xmodem.running = true;
    server.putWifi_ReadFromVID(kMac, '6');
    EXPECT_EQ(port.written, "");
    // Released again, so that the next check fails to send because of the closed port and not
    // because of the upload.
    xmodem.running = false;

    // A closed port and no live gateway: dropped without a trace.
    port.open = false;
    server.putWifi_ReadFromVID(kMac, '6');
    EXPECT_EQ(port.written, "");
    EXPECT_EQ(gateway.sent, "");
}

TEST_F(Commands, TransmitLogWithEtrxPanDebug) {
    // The transmit log is written with this option on, so it must be set before the command is
    // sent.
    opts.get().etrxPanDebug = 1;
    server.putWifi_ReadFromVID(kMac, '6');
    const std::string log = usbLog("VEL-EM250-TX.LOG");
    // The dump has 16 bytes to a row, headed by the offset and the row's byte count. The 26 bytes
    // thus give a row 00 and a row 16 with 10 bytes; 57 53 3D is "WS=", and the last row ends in
    // the CR, 0D.
    EXPECT_NE(log.find("putDozoziTxPacketCom size=26\r\nHEX[00.00]57533D76714F"), std::string::npos)
        << log;
    EXPECT_NE(log.find("HEX[16.10]4659424E673D3D46330D\r\n"), std::string::npos) << log;
}

TEST_F(Commands, AtCommandOverSerialAndOverTheGateway) {
    // An AT line ends in LF, with no CRC and no CR, unlike the WS lines.
    server.putCom_AT_Cmd("GET RADIO CHAN=");
    EXPECT_EQ(port.written, "AT=GET RADIO CHAN=\n");

    // Port closed: the line goes framed to a live IP gateway, without its LF.
    port.open = false;
    const uint8_t source[4] = {1, 0, 0, 10};
    const std::string ws = "WS=" + encode(WsPacket{}.bytes()) + "\n";
    server.handlePacketIp(source, reinterpret_cast<const uint8_t*>(ws.data()),
                          static_cast<int>(ws.size()));
    ASSERT_TRUE(server.rx().ipAlive);
    // (The new inverter's radio was asked for its version the same way.)
    EXPECT_EQ(gateway.sent.rfind("\r230000000001WS=vqOPBgCaxjRyAAcAAA==", 0), 0u) << gateway.sent;
    gateway.sent.clear();
    server.putCom_AT_Cmd("GET RADIO CHAN=");
    const std::string checked = "0000000001AT=GET RADIO CHAN=";
    // 0x1C is 28: the ten digits plus the 18 characters of the AT line, whose LF is not counted
    // because it is not sent.
    const std::string expected = "\r1C" + checked + vel::strf("%02X", lineCrc(checked)) + "\r";
    EXPECT_EQ(gateway.sent, expected);
    EXPECT_EQ(gateway.sent.size(), 18u + 16u);

    // The gateway takes at most 100 characters.
    gateway.sent.clear();
    const std::string line100(100, 'W');
    server.putCom_TxPacket(line100.data(), 100);
    // The longest line accepted, 100 characters, grows by the 16 framing characters; one character
    // more sends nothing at all.
    EXPECT_EQ(gateway.sent.size(), 116u);
    gateway.sent.clear();
    const std::string line101(101, 'W');
    server.putCom_TxPacket(line101.data(), 101);
    EXPECT_EQ(gateway.sent, "");

    // A gateway whose connection is down is not used.
    gateway.connected = false;
    server.putCom_TxPacket(line100.data(), 100);
    EXPECT_EQ(gateway.sent, "");
}

TEST_F(Commands, NodeListAsksNewRadiosForTheirVersion) {
    // The inverter's radio joins the node list and is asked for radio VID 7
    // with class 'r'.
    sendWs(WsPacket{});
    // The 13-byte read packet: the MAC, class 0x72 ('r'), code 00 07, length 0 and value 0.
    const std::vector<uint8_t> read = {0xBE, 0xA3, 0x8F, 0x06, 0x00, 0x9A, 0xC6,
                                       0x34, 0x72, 0x00, 0x07, 0x00, 0x00};
    EXPECT_EQ(port.written, wsLine(read));

    // Not while the radio console runs a transfer.
    port.written.clear();
    radioConsole.busy = true;
    WsPacket other;
    // A different serial number makes this a second radio. A known one would not be asked again,
    // and the check would pass for the wrong reason.
    other.serial = 110076863;
    sendWs(other);
    // The radio still joins the list; the busy console holds back the request alone.
    EXPECT_EQ(nodes.nodes().size(), 2u);
    EXPECT_EQ(port.written, "");
}

TEST_F(VidReplies, FirmwareTextReply) {
    sendWs(WsPacket{});
    vel::TInverterRecord& r = *record();
    server.readVidPending(r, '6');
    // Cleared after the read was sent, so a row found later was written because of the reply.
    window.rows.clear();
    sendWs(reply('R', '6', "ZIZ480_72 HV2.05"));

    EXPECT_EQ(r.firmwareText, "ZIZ480_72 HV2.05");
    // The power is taken out of the firmware text itself: "ZIZ480_72 HV2.05" yields 480.
    EXPECT_EQ(r.model.power.text, "480");
    EXPECT_EQ(r.vidTable.values['6'], "ZIZ480_72 HV2.05");
    EXPECT_EQ(r.vidRead.pending, 0);
    EXPECT_FALSE(window.rows.empty());
    EXPECT_EQ(inverterConsole.events,
              std::vector<std::string>{"read 110076862 6 [ZIZ480_72 HV2.05] 16"});
    EXPECT_EQ(radioConsole.count("vid 110076862 6 [ZIZ480_72 HV2.05]"), 1);
    EXPECT_TRUE(debug.has("VID_INVERTER_APP_FIRMWARE ZIZ480_72 HV2.05"));
}

TEST_F(VidReplies, ReadReplyOfSizeTwoIsRejected) {
    sendWs(WsPacket{});
    vel::TInverterRecord& r = *record();
    server.readVidPending(r, '6');
    // The size of a reply counts two bytes besides the text, so an empty value arrives as size 2.
    // It is refused before it changes anything: the read stays pending and neither the table nor
    // the console sees it.
    sendWs(reply('R', '6', ""));
    EXPECT_TRUE(debug.has("error too small  size=2"));
    EXPECT_EQ(r.vidRead.pending, 1);
    EXPECT_TRUE(r.vidTable.values.empty());
    EXPECT_TRUE(inverterConsole.events.empty());
}

TEST_F(VidReplies, RunStateZeroMarksTheInverterDisconnected) {
    struct Case {
        uint8_t cmd;
        std::string value;
        bool disconnect;
    };
    // Replies to reads and to writes follow the same rule. The "x" case makes sure that a text
    // which is no number is not taken for 0, as a plain conversion would do.
    const Case cases[] = {{'R', "0", true},
                          {'R', "1", false},
                          {'R', "x", false},
                          {'W', "0", true},
                          {'W', "1", false}};
    for (const Case& c : cases) {
        // Starts each case afresh. Otherwise the alarm bit set by a "0" case would still be there
        // when the next case expects it clear.
        server.close();
        port.open = true;
        sendWs(WsPacket{});
        vel::TInverterRecord& r = *record();
        // The telemetry packet may have written rows of its own; after the clear, a row can come
        // from the reply alone.
        window.rows.clear();
        sendWs(reply(c.cmd, '1', c.value));
        EXPECT_EQ((r.header.alarm & 1) != 0, c.disconnect) << c.cmd << c.value;
        EXPECT_EQ(r.listRow.alarmCodes.find("DISC") != std::string::npos, c.disconnect)
            << r.listRow.alarmCodes;
        EXPECT_EQ(!window.rows.empty(), c.disconnect);
    }
}

TEST_F(VidReplies, WriteReplyFromAnUnknownInverterCreatesItsRecord) {
    // No telemetry is sent first, so the write reply is the server's first sign of this inverter
    // and has to create the record by itself.
    sendWs(reply('W', 'N', "Roof 3", 120000001));
    vel::TInverterRecord* r = record(120000001);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->packetCount, 1u);
    EXPECT_EQ(r->owner, &server);
    EXPECT_TRUE(debug.has("Adding ... 120000001"));
    EXPECT_TRUE(debug.has("VID RESPONSE W [Roof 3] sz:8"));
    // The write event reports the size with its two extra bytes, 8 for the six characters of "Roof
    // 3", while the read event above reports 16, the bare length of its text.
    EXPECT_EQ(inverterConsole.events, std::vector<std::string>{"write 120000001 N [Roof 3] 8"});
    EXPECT_NE(debugLogOf().find(" Add 120000001"), std::string::npos);
}

TEST_F(VidReplies, ReplyValueIsCutToWhatArrived) {
    // A size byte that claims more than the packet carries.
    WsPacket p = reply('R', '7', "abc");
    // The size claims 200 bytes while the value is "abc". Copying by the size alone would take in
    // bytes that were never received.
    p.size = 200;
    p.length = 24;
    sendWs(p);
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->vidTable.values['7'], "abc");
}

} // namespace
