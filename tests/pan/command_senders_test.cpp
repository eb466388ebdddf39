// The command senders' packets and frames, the limits of the way each line
// takes, and what every sender tells its caller.
#include "server_fixture.h"

namespace {

using namespace pantest;
using Senders = ServerFixture;

// 110076862 is 0x068FA3BE, which gives the first four packet bytes BE A3 8F 06; 0x34C69A00 gives
// 00 9A C6 34.
const vel::InverterMac kMac{110076862, 0x34C69A00};
// Serial number and upper MAC, little-endian.
const std::vector<uint8_t> kMacBytes = {0xBE, 0xA3, 0x8F, 0x06, 0x00, 0x9A, 0xC6, 0x34};

// Builds the expected packet independently of the server: 8 MAC bytes, class, code, length and
// value make 13 bytes, then the data. The code goes high byte first, unlike the little-endian MAC,
// so 0x0123 becomes 01 23. The length is passed in and not taken from data, so the expectation
// states it openly.
std::vector<uint8_t> packet(uint8_t cls, uint16_t code, uint8_t length, uint8_t value,
                            const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> p = kMacBytes;
    p.insert(p.end(),
             {cls, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), length, value});
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// Puts the server in the state where the gateway is its only way out. The base SetUp must run
// first because it prepares the port and server changed here; a WS line is then fed in as if from
// a gateway, which is what marks the gateway as alive.
class SendersOverGateway : public Senders {
  protected:
    void SetUp() override {
        Senders::SetUp();
        // Port closed, a gateway heard from: lines go framed over TCP.
        port.open = false;
        // The address is stored last part first, so these bytes mean 10.0.0.1.
        const uint8_t source[4] = {1, 0, 0, 10};
        const std::string ws = "WS=" + encode(WsPacket{}.bytes()) + "\n";
        server.handlePacketIp(source, reinterpret_cast<const uint8_t*>(ws.data()),
                              static_cast<int>(ws.size()));
        ASSERT_TRUE(server.rx().ipAlive);
        // The line above also introduced a new radio, and the server asks such a radio for its
        // version through the gateway. Without the clear, that request would be mixed into what
        // the tests compare.
        gateway.sent.clear();
    }
};

TEST_F(Senders, VidWriteCarriesTheTextAndItsNulUpTo64Bytes) {
    const std::string ten = "0123456789";
    EXPECT_EQ(server.putWifi_WriteToVID(kMac, 'N', ten), vel::kTxSent);
    // The terminating NUL counts as data: 10 characters make a length byte of 11.
    std::vector<uint8_t> text(ten.begin(), ten.end());
    text.push_back(0);
    EXPECT_EQ(port.written, wsLine(packet('c', 0x0057, 11, 'N', text)));

    // 70 characters: the first 64, no NUL.
    port.written.clear();
    std::string seventy;
    for (int i = 0; i < 70; ++i)
        seventy += static_cast<char>('A' + i % 26);
    EXPECT_EQ(server.putWifi_WriteToVID(kMac, 'N', seventy), vel::kTxSent);
    EXPECT_EQ(port.written,
              wsLine(packet('c', 0x0057, 64, 'N',
                            std::vector<uint8_t>(seventy.begin(), seventy.begin() + 64))));
}

TEST_F(Senders, CommandAndRadioCommandPackets) {
    // The code is the character 'T', 0x54, widened to 0x0054. The value is the character '1',
    // 0x31, not the number 1. A null data pointer is fine here because the length is 0.
    EXPECT_EQ(server.putWifi_Command(kMac, 'T', '1', nullptr, 0), vel::kTxSent);
    EXPECT_EQ(port.written, wsLine(packet('c', 0x0054, 0, '1')));

    port.written.clear();
    const uint8_t data[] = {9, 8, 7};
    server.putWifi_Command(kMac, 0x0123, 5, data, 3);
    EXPECT_EQ(port.written, wsLine(packet('c', 0x0123, 3, 5, {9, 8, 7})));

    // 14 bytes: length 1, value 0 and one data byte 0.
    port.written.clear();
    EXPECT_EQ(server.putWifi_EM250_Command(kMac, 20), vel::kTxSent);
    EXPECT_EQ(port.written, wsLine(packet('c', 20, 1, 0, {0})));
    EXPECT_TRUE(
        debug.has("putDozozi_EM250_Command cmd=0x14 20  serial=110076862  EUI=34c69a00068fa3be"));
}

TEST_F(Senders, CommandDataIsRefusedWhenItsLineCannotReachTheRadio) {
    // 13 + 77 bytes make a 126-byte line; one byte more makes 130.
    const std::vector<uint8_t> data(100, 0x11);
    // A line is "WS=", the base64 text, two CRC characters and a CR. 90 bytes give 120 base64
    // characters and so 126 in all; 91 bytes need another group of four, hence 130, past the 127
    // that the serial way takes.
    EXPECT_EQ(server.putWifi_Command(kMac, 'X', 0, data.data(), 77), vel::kTxSent);
    port.written.clear();
    EXPECT_EQ(server.putWifi_Command(kMac, 'X', 0, data.data(), 78), vel::kTxTooLong);
    EXPECT_EQ(server.putWifi_Command(kMac, 'X', 0, data.data(), 100), vel::kTxTooLong);
    EXPECT_EQ(port.written, "");
    EXPECT_TRUE(debug.has(
        "putWifi_Command refused: 91 bytes make a line of 130, too long for the serial port"));
}

TEST_F(SendersOverGateway, LimitsOfTheGatewayLineAreRefusedUpFront) {
    // The cases sit on both sides of the limit. 56 data bytes make a 69-byte packet, 92 base64
    // characters and a line of 98 with its CR; 57 make 70 bytes and 102. A VID text adds its NUL,
    // so 55 characters equal 56 data bytes. The 70-character text is first cut to 64 and is still
    // too long.
    struct Case {
        int commandData; // -1: a VID write of this many text characters instead
        int vidText;
        int result;
    };
    const Case cases[] = {
        {56, -1, vel::kTxSent},    {57, -1, vel::kTxTooLong}, {-1, 55, vel::kTxSent},
        {-1, 56, vel::kTxTooLong}, {-1, 70, vel::kTxTooLong},
    };
    const std::vector<uint8_t> data(64, 0x22);
    for (const Case& c : cases) {
        gateway.sent.clear();
        const int result = c.commandData >= 0
                               ? server.putWifi_Command(kMac, 'X', 0, data.data(), c.commandData)
                               : server.putWifi_WriteToVID(kMac, 'N', std::string(c.vidText, 'v'));
        EXPECT_EQ(result, c.result) << c.commandData << " " << c.vidText;
        // A refusal must also leave the gateway untouched, so no part of a line goes out.
        EXPECT_EQ(gateway.sent.empty(), c.result != vel::kTxSent);
        // The framed line never goes past the gateway's 100 characters.
        if (!gateway.sent.empty()) {
            // 116 is the 100 characters plus 16 of framing: CR, two length digits, ten digits, two
            // CRC characters and CR.
            EXPECT_LE(gateway.sent.size(), 116u);
        }
    }
    EXPECT_TRUE(debug.has(
        "putWifi_Command refused: 70 bytes make a line of 102, too long for the IP gateway"));
}

TEST_F(SendersOverGateway, VidReadIsTheWorkedExampleFramed) {
    EXPECT_EQ(server.putWifi_ReadFromVID(kMac, '6'), vel::kTxSent);
    // The 25 characters before CR, after "0000000001": length 35 = 0x23.
    const std::string checked = "0000000001WS=vqOPBgCaxjRjAFYBNg==F3";
    // The length covers the ten digits and the line, but not itself or the CRC. The CRC is taken
    // over those same 35 characters, so the frame has 1 + 2 + 35 + 2 + 1 = 41.
    EXPECT_EQ(gateway.sent, "\r23" + checked + vel::strf("%02X", lineCrc(checked)) + "\r");
    EXPECT_EQ(gateway.sent.size(), 41u);
}

TEST_F(SendersOverGateway, EveryOutcomeIsToldToTheCaller) {
    // The connection's queue refused it: its code comes back.
    gateway.refusal = 1;
    EXPECT_EQ(server.putCom_AT_Cmd("GET RADIO CHAN="), 1);
    gateway.refusal = 0;
    EXPECT_EQ(server.putCom_AT_Cmd("GET RADIO CHAN="), vel::kTxSent);

    // A line the gateway cannot take.
    const std::string line101(101, 'W');
    // One character over the gateway's 100. The serial port would still take this length, so the
    // limit depends on the way chosen.
    EXPECT_EQ(server.putCom_TxPacket(line101.data(), 101), vel::kTxTooLong);
    EXPECT_TRUE(debug.has("putDozoziTxPacketTcp_Gateway SZ=101 too long, not sent"));

    // The gateway's connection went down: no way to the PAN.
    gateway.connected = false;
    // The gateway was marked alive in SetUp, but that does not help once its connection is down;
    // with the port closed as well there is no way left.
    EXPECT_EQ(server.putWifi_ReadFromVID(kMac, '6'), vel::kTxNoRoute);
}

TEST_F(Senders, SerialOutcomes) {
    EXPECT_EQ(server.putWifi_ReadFromVID(kMac, '6'), vel::kTxSent);
    // While an XModem upload has the port, three different kinds of sender must report that
    // nothing was written, including putCom_BB, which sends plain text.
    xmodem.running = true;
    EXPECT_EQ(server.putWifi_ReadFromVID(kMac, '6'), vel::kTxNotWritten);
    EXPECT_EQ(server.sendZNetCommand(kMac, 1, 2, 3, 4, nullptr, 0), vel::kTxNotWritten);
    EXPECT_EQ(server.putCom_BB(), vel::kTxNotWritten);
    xmodem.running = false;
    const std::string line128(128, 'A');
    EXPECT_EQ(server.putCom_TxPacket(line128.data(), 128), vel::kTxTooLong);
}

// The frame starts with 0x06 and ends with 0x05, and 0x04 goes before a payload byte that equals
// 0x04 or 0x05. The expected frame is built by hand in that order, with the check byte computed
// from the payload before escaping.
TEST_F(Senders, ZNetFrameEscapesItsFramingBytes) {
    // Data 0x05 0x04 0x06: the first two escaped by 0x04, 0x06 sent as it is.
    const uint8_t data[] = {0x05, 0x04, 0x06};
    EXPECT_EQ(server.sendZNetCommand(kMac, 26, 7, 0x0102, 0xA0B0, data, 3), vel::kTxSent);
    std::vector<uint8_t> payload = kMacBytes;
    // The two 16-bit arguments go low byte first: 0x0102 as 02 01 and 0xA0B0 as B0 A0.
    payload.insert(payload.end(), {2, 2, 0x02, 0x01, 0xB0, 0xA0, 26, 7, 0, 3, 0x05, 0x04, 0x06});
    uint8_t sum = 0;
    for (uint8_t b : payload)
        sum = static_cast<uint8_t>(sum + b);
    // The check byte brings the sum of the payload and itself to 0 modulo 256. Here the payload
    // adds up to 1300, which leaves 20, so the check is 236, or 0xEC, and needs no escape.
    const uint8_t check = static_cast<uint8_t>(-sum);
    std::string expected = "\x06";
    for (uint8_t b : payload) {
        if (b == 0x04 || b == 0x05)
            expected += '\x04';
        expected += static_cast<char>(b);
    }
    if (check == 0x04 || check == 0x05)
        expected += '\x04';
    expected += static_cast<char>(check);
    expected += '\x05';
    EXPECT_EQ(port.written, expected);
    // Shows the escaping on its own: the data 05 04 06 becomes 04 05 04 04 06 on the wire.
    EXPECT_NE(port.written.find(std::string("\x04\x05\x04\x04\x06", 5)), std::string::npos);

    // The unicast form sets bit 7 of the type; nothing else changes.
    port.written.clear();
    server.sendZNetCommandUnicast(kMac, 26, 7, 0x0102, 0xA0B0, nullptr, 0);
    ASSERT_GE(port.written.size(), 16u);
    // Index 15 holds only because none of the 14 bytes before the type is 0x04 or 0x05; an escape
    // there would shift it.
    EXPECT_EQ(static_cast<uint8_t>(port.written[15]), 26 | 0x80) << "type after 0x06 and 14 bytes";

    // At most 80 data bytes.
    port.written.clear();
    const std::vector<uint8_t> big(81, 1);
    EXPECT_EQ(server.sendZNetCommand(kMac, 1, 0, 0, 0, big.data(), 81), vel::kTxTooLong);
    EXPECT_EQ(port.written, "");
}

// The command goes out as plain text with a CR, without the "WS=" prefix, base64 or CRC of the
// packet senders.
TEST_F(Senders, BootloaderSwitchGoesStraightToThePort) {
    EXPECT_EQ(server.putCom_BB(), vel::kTxSent);
    EXPECT_EQ(port.written, "BB\r");
}

} // namespace
