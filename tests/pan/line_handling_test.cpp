/*
 * Feeds text to a vel::ZPanServer and checks which mocked link is called and what stays in rx().
 * Bytes arrive through feed() or pollSerial() and are gathered into lines, while handle() passes a
 * whole line with its source, 0 for the serial port and 1 for a gateway. After checks for size,
 * bootloader text and, on an open serial port, the CRC, a line goes by its prefix to telemetry,
 * heartbeat or the radio console. Successive lines share rx(), so several tests send two in a row
 * to see what is cleared and what is kept.
 */
#include <chrono>

#include "pan_fixture.h"

namespace {

using namespace pantest;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;

using LineHandling = PanFixture;

TEST_F(LineHandling, WorkedExampleFromTheSerialPort) {
    uint32_t size = 0, serial = 0;
    std::string b64Text;
    {
        InSequence order;
        EXPECT_CALL(forward, forwardPacket(std::string_view("WS=" + kExampleB64)));
        // The fields are read inside the handler because they have to be ready when it is called,
        // not just afterwards. The forwarding before it gets the text without its CRC digits.
        EXPECT_CALL(telemetry, handlePacketWS()).WillOnce(Invoke([&] {
            size = server.rx().b64.size;
            serial = server.rx().rxHeader.serial;
            b64Text = server.rx().b64Text;
        }));
    }
    feed(kExampleLine + "\r\n");
    // 52 base64 characters without padding give 52 / 4 * 3 = 39 bytes. The 57 in the debug text is
    // 3 for "WS=", 52 for the body and 2 for the CRC digits.
    EXPECT_EQ(size, 39u);
    EXPECT_EQ(serial, 110076862u);
    EXPECT_EQ(b64Text, kExampleB64);
    EXPECT_EQ(server.rx().b64TextLen, 52);
    EXPECT_EQ(server.rx().packetSource, 0);
    EXPECT_TRUE(debug.has("handlePacket SZ=57"));
    EXPECT_EQ(server.rxCounters().packets, 1u);
    EXPECT_EQ(server.rxCounters().crcErrors, 0u);
}

TEST_F(LineHandling, CrcMismatchDropsTheLineAndLogsIt) {
    EXPECT_CALL(telemetry, handlePacketWS()).Times(0);
    EXPECT_CALL(forward, forwardPacket(_)).Times(0);
    const std::string bad = "WS=" + kExampleB64 + "FE";
    feed(bad + "\r");
    EXPECT_EQ(usbLog("VEL-CRC-Error.LOG"), "CRC error crc1=254 crc2255\r\nAscii=[" + bad + "]\r\n");
    EXPECT_TRUE(debug.has("CRC error Rcvd=254 Calc=255 size=57"));
    EXPECT_TRUE(debug.has("[" + kExampleB64 + "FE]"));
    EXPECT_EQ(server.rxCounters().crcErrors, 1u);
}

TEST_F(LineHandling, NoCrcCheckForGatewayLinesOrAClosedPort) {
    // The whole body, CRC digits included, is taken as base64 text.
    const std::string bad = "WS=" + kExampleB64 + "FE";
    // Both calls come although nothing could be decoded, so the handler has to expect a size of 0.
    EXPECT_CALL(telemetry, handlePacketWS()).Times(2);
    EXPECT_CALL(forward, forwardPacket(std::string_view(bad))).Times(2);
    handle(1, bad);
    EXPECT_EQ(server.rx().b64Text, kExampleB64 + "FE");
    EXPECT_EQ(server.rx().b64.size, 0u); // 54 characters do not decode
    port.open = false;
    handle(0, bad);
    EXPECT_EQ(server.rx().b64Text, kExampleB64 + "FE");
    EXPECT_EQ(server.rxCounters().crcErrors, 0u);
    EXPECT_EQ(usbLog("VEL-CRC-Error.LOG"), "");
}

TEST_F(LineHandling, BodyTooShortForItsCrcIsACrcError) {
    EXPECT_CALL(telemetry, handlePacketWS()).Times(0);
    // One character cannot hold the two CRC digits, so there is nothing to compare and the line
    // counts as failed.
    handle(0, "WS=0");
    EXPECT_EQ(server.rxCounters().crcErrors, 1u);
    EXPECT_NE(usbLog("VEL-CRC-Error.LOG").find("Ascii=[WS=0]"), std::string::npos);
}

TEST_F(LineHandling, SizeLimits) {
    handle(0, std::string(301, 'A'));
    EXPECT_TRUE(debug.has("**** ERROR ****"));
    EXPECT_TRUE(debug.has("ZPanServer::handlePacket  error size=301"));
    EXPECT_NE(debugLog().find("**** SIZE ERROR **** ZPanServer::handlePacket  size=301\r\n"),
              std::string::npos);

    // Gateway lines may be longer than serial ones, but the body is limited.
    EXPECT_CALL(telemetry, handlePacketWS()).Times(1);
    handle(1, "WS=" + std::string(129, 'A'));
    EXPECT_TRUE(debug.has("ZPanServer::handlePacket  error length=129"));
    EXPECT_NE(debugLog().find("**** ERROR **** ZPanServer::handlePacket  error length=129\r\n"),
              std::string::npos);
    // 128 characters are the longest body taken and give 128 / 4 * 3 = 96 bytes. The single
    // expected call belongs to this line, not to the one with 129.
    handle(1, "WS=" + std::string(128, 'A'));
    EXPECT_EQ(server.rx().b64.size, 96u);
    EXPECT_EQ(server.rxCounters().sizeErrors, 2u);

    debug.lines.clear();
    handle(0, "");
    EXPECT_TRUE(debug.lines.empty());
}

TEST_F(LineHandling, TextKinds) {
    EXPECT_CALL(radioConsole, diagnosticText(std::string_view("PAN up")));
    EXPECT_CALL(radioConsole, diagnosticText(std::string_view("??")));
    EXPECT_CALL(radioConsole, atReply(std::string_view("VER=2.1")));
    EXPECT_CALL(radioConsole, blReply(std::string_view("menu")));
    EXPECT_CALL(radioConsole, eblText(std::string_view("block 7")));
    EXPECT_CALL(radioConsole, eblText(std::string_view(""))).Times(0);
    EXPECT_CALL(radioConsole, setFirmwareVersionText(std::string_view("Old")));
    EXPECT_CALL(heartbeat, handlePacketPanBoot(1));
    EXPECT_CALL(telemetry, handlePacketWS()).Times(0);
    EXPECT_CALL(heartbeat, handlePacketWZ_HeartBeat()).Times(0);
    EXPECT_CALL(forward, forwardPacket(_)).Times(0);

    handle(0, "OK");
    EXPECT_FALSE(debug.has("RX OK"));
    handle(0, "OK 3");
    EXPECT_TRUE(debug.has("RX OK"));

    opts.get().panServerDebug = 0; // these two are shown whatever the option
    for (const char* line : {"WD=PAN up", "AT=VER=2.1", "BL=menu", "EBL=block 7", "EBL=", "AT??"})
        handle(0, line);
    EXPECT_TRUE(debug.has("Reply AT=[VER=2.1]"));
    EXPECT_TRUE(debug.has("BL=[menu]"));
    // A "??" inside a line of another kind does not count.
    handle(0, "WD=??");
    EXPECT_EQ(server.rxCounters().unknownLines, 1u); // "OK"
}

TEST_F(LineHandling, UnknownKindsAreIgnored) {
    EXPECT_CALL(telemetry, handlePacketWS()).Times(0);
    EXPECT_CALL(heartbeat, handlePacketWZ_HeartBeat()).Times(0);
    for (const char* line : {"WS=", "XX=abcd", "hello world",
                             "ws="
                             "abcdFF"})
        handle(0, line);
    EXPECT_EQ(server.rxCounters().unknownLines, 4u);
}

TEST_F(LineHandling, UsbBootloaderLines) {
    const struct {
        std::string line;
        int code;
    } cases[] = {
        {"xap2b-em250 boot", 1},
        {"EM250 Bootloader v2", 2},
        {"EM350 Bootloader", 2},
        {"1. upload ebl", 3},
        {"2. run", 4},
        {"3. ebl info", 5},
        {"EM3587 Serial Bootloader", 6},
        {"EM3588 Serial Bootloader", 7},
        {"Bootloader menu", 8},
        {"** no app **", 9},
        {"WS=" + kExampleB64, 0},
        {"x", 0},
        // Base64 that happens to contain "run" is taken for the bootloader.
        {"WS=vqOPrunaxjQAAEFC", 4},
    };
    // Several entries contain "Bootloader", so the specific texts have to win over the general
    // one: "EM3587 Serial Bootloader" must give 6 and not 8.
    for (const auto& c : cases)
        EXPECT_EQ(server.isPacket_ember_USB_Bootloader(c.line), c.code) << c.line;

    ON_CALL(radioConsole, waitingForBootloaderOutput()).WillByDefault(Return(true));
    // The same "x" gave 0 above. A single character is taken as bootloader output only while the
    // console waits for it, and two characters are not.
    EXPECT_EQ(server.isPacket_ember_USB_Bootloader("x"), 1);
    EXPECT_EQ(server.isPacket_ember_USB_Bootloader("xy"), 0);
}

TEST_F(LineHandling, BootloaderLineGoesToTheRadioConsole) {
    // The CRC is right and the prefix is WS=, but the body contains "run". The bootloader test
    // comes before the packet kinds, so the whole line, CRC digits included, goes to the console
    // and its code 4 becomes the radio state.
    const std::string line = withCrc("WS=vqOPrunaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA");
    EXPECT_CALL(radioConsole, bootloaderText('1', std::string_view(line)));
    EXPECT_CALL(telemetry, handlePacketWS()).Times(0);
    EXPECT_EQ(server.rx().radioState, 0);
    feed(line + "\r");
    EXPECT_EQ(server.rx().radioState, 4);
    EXPECT_TRUE(debug.has("isPacket_ember_USB_Bootloader "));
    EXPECT_TRUE(debug.has("EMBER " + line));
}

TEST_F(LineHandling, HeartbeatWithPanSerial) {
    const std::string b64 = encode({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const std::string line = withCrc("WZ=" + b64) + ",S=110076862";
    // The CRC covers the base64 text only: the two digits before ",S=".
    EXPECT_EQ(line.substr(3 + b64.size(), 2), vel::strf("%02X", lineCrc(b64)));
    uint32_t size = 0;
    EXPECT_CALL(forward, forwardPacket(std::string_view("WZ=" + b64))).Times(4);
    EXPECT_CALL(heartbeat, handlePacketWZ_HeartBeat()).WillOnce(Invoke([&] {
        size = server.rx().b64.size;
    }));
    feed(line + "\r");
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(server.rx().panSerial, 110076862u);
    EXPECT_STREQ(server.rx().panSerialText, "110076862");
    EXPECT_TRUE(debug.has("WZ truncate 110076862"));

    // The next line without ",S=" clears the text but keeps the number.
    EXPECT_CALL(heartbeat, handlePacketWZ_HeartBeat()).Times(3);
    feed(withCrc("WZ=" + b64) + "\r");
    EXPECT_STREQ(server.rx().panSerialText, "");
    EXPECT_EQ(server.rx().panSerial, 110076862u);

    // Digits are read up to the first other character, so "12ab" gives 12. With no digit at all
    // the number becomes 0, unlike a line without ",S=", which leaves the old number alone.
    handle(1, "WZ=" + b64 + ",S=12ab");
    EXPECT_EQ(server.rx().panSerial, 12u);
    handle(1, "WZ=" + b64 + ",S=x");
    EXPECT_EQ(server.rx().panSerial, 0u);
}

TEST_F(LineHandling, HeaderBytesNameTheGateway) {
    std::vector<uint8_t> packet(42);
    for (int i = 0; i < 42; ++i)
        packet[i] = static_cast<uint8_t>(0xA0 + i);
    const std::string line = "WS=" + encode(packet);
    const uint8_t source[4] = {10, 20, 30, 40};
    const uint8_t none[1] = {};
    // No line is passed here; the call only sets the source address that the next gateway line
    // takes over.
    server.handlePacketIp(source, none, 0);

    handle(1, line);
    const auto& h = server.rx().rxHeader;
    EXPECT_EQ(h.gateway[0], 10);
    EXPECT_EQ(h.gateway[1], 20);
    EXPECT_EQ(h.gateway[2], 30);
    EXPECT_EQ(h.gateway4, 40);
    EXPECT_EQ(h.rssi, 0xA0 + 11);
    // The packet's own byte 8 is still found here, since rxHeader has the sender's address in its
    // place.
    EXPECT_EQ(server.rx().scratchHeader.gateway[0], 0xA0 + 8);

    feed(withCrc(line) + "\r");
    // h is a reference, so it now shows the serial line. That has no sender address, and the
    // gateway bytes are zeroed instead of being taken from the packet.
    EXPECT_EQ(h.gateway[0], 0);
    EXPECT_EQ(h.gateway[2], 0);
    EXPECT_EQ(h.gateway4, 0);
    EXPECT_EQ(h.rssi, 0xA0 + 11);
    EXPECT_EQ(h.tail[2], 0xA0 + 41);

    // A shorter packet does not inherit the bytes of the one before.
    feed(kExampleLine + "\r");
    EXPECT_EQ(h.serial, 110076862u);
    // The example has 39 bytes, offsets 0 to 38. The tail starts at offset 39, so it has to be
    // zeroed.
    EXPECT_EQ(h.tail[0], 0);
    EXPECT_EQ(h.tail[2], 0);
}

TEST_F(LineHandling, ReceivedPacketLog) {
    feed(withCrc("WS=QUI=") + "\r");
    EXPECT_EQ(usbLog("VEL-Packet-RX.LOG"), "");
    opts.get().inPackets = 1;
    feed(withCrc("WS=QUI=") + "\r");
    feed("WS=QUI=" + vel::strf("%02X", lineCrc("QUI=") ^ 1) + "\r"); // CRC error: not logged
    // "QUI=" decodes to the bytes 0x41 and 0x42, each written in hex with its index. There is one
    // line only, because the first feed ran with the option off.
    EXPECT_EQ(usbLog("VEL-Packet-RX.LOG"), "[41 0] [42 1] \r\n");
}

TEST_F(LineHandling, LinksLeftEmptyAreSkipped) {
    // No links are set on this server, so the lines below find nobody to take them. Only the WS
    // and WZ lines count as packets.
    vel::ZPanServer bare(port);
    for (const std::string& line : {kExampleLine, std::string("AT=x=1"), std::string("AT??"),
                                    std::string("2. run"), withCrc("WZ=QUI=") + ",S=1"})
        bare.handlePacket(0, line.data(), static_cast<int>(line.size()));
    EXPECT_EQ(bare.rxCounters().packets, 2u);
    EXPECT_EQ(bare.rx().radioState, 4);
}

TEST_F(LineHandling, PollSerialReadsFourTimes) {
    // Without its line end this is no line yet. Chunks of 16 deliver 16, 16 and 8 characters, and
    // the fourth read finds nothing.
    port.push(kExampleLine.substr(0, 40));
    port.chunk = 16;
    EXPECT_CALL(telemetry, handlePacketWS()).Times(0);
    server.pollSerial();
    EXPECT_EQ(port.reads, (std::vector<int>{64, 64, 64, 64}));
    EXPECT_TRUE(port.pending.empty());

    // Empty reads do not end the round.
    port.reads.clear();
    server.pollSerial();
    EXPECT_EQ(port.reads.size(), 4u);

    EXPECT_CALL(telemetry, handlePacketWS()).Times(1);
    port.push(kExampleLine.substr(40) + "\r");
    server.pollSerial();
}

TEST_F(LineHandling, PollSerialReadsOnUntilThePortIsEmpty) {
    std::string burst;
    for (int i = 0; i < 200; ++i)
        burst += kExampleLine + "\r";
    port.chunk = 1 << 20; // a real device hands over all that waits
    port.push(burst);
    EXPECT_CALL(telemetry, handlePacketWS()).Times(200);
    // A deadline still ahead allows reads beyond the first four, and the last of these asks for
    // 1024 bytes instead of 64.
    server.setIntakeDeadline(std::chrono::steady_clock::now() + std::chrono::hours(1));
    server.pollSerial();
    EXPECT_TRUE(port.pending.empty());
    EXPECT_GT(port.reads.size(), 4u);
    EXPECT_EQ(port.reads.back(), 1024);
    ::testing::Mock::VerifyAndClearExpectations(&telemetry);

    // With the step's intake time spent only the four reads are made.
    port.reads.clear();
    port.push(burst);
    // Four reads of 64 bring 256 characters at most, enough for four whole lines of 58; the rest
    // of the 200 lines stays in the port.
    EXPECT_CALL(telemetry, handlePacketWS()).Times(::testing::AnyNumber());
    server.setIntakeDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    server.pollSerial();
    EXPECT_EQ(port.reads, (std::vector<int>{64, 64, 64, 64}));
    EXPECT_FALSE(port.pending.empty());
}

TEST_F(LineHandling, PollSerialStaysOffThePort) {
    struct Transfer : vel::XModemLink {
        bool running = true;
        bool transferRunning() const override { return running; }
    } xmodem;
    server.links().xmodem = &xmodem;
    port.push(kExampleLine + "\r");
    server.pollSerial();
    EXPECT_TRUE(port.reads.empty());

    xmodem.running = false;
    port.open = false;
    server.pollSerial();
    EXPECT_TRUE(port.reads.empty());

    port.open = true;
    // The line pushed at the start was left in the port by both refused polls and is handled now.
    EXPECT_CALL(telemetry, handlePacketWS());
    server.pollSerial();
}

TEST_F(LineHandling, PollSerialIsNotReentered) {
    // A handler that runs a nested event loop must not read the port again.
    port.push(kExampleLine + "\r" + kExampleLine + "\r");
    // 64 characters hold the first line of 58 and the start of the second, so the handler runs
    // while the outer poll still has text in hand. A read by the nested poll would take in later
    // bytes ahead of that text.
    port.chunk = 64;
    int calls = 0;
    EXPECT_CALL(telemetry, handlePacketWS()).Times(2).WillRepeatedly(Invoke([&] {
        ++calls;
        const auto before = port.reads.size();
        server.pollSerial();
        EXPECT_EQ(port.reads.size(), before);
    }));
    server.pollSerial();
    EXPECT_EQ(calls, 2);
}

} // namespace
