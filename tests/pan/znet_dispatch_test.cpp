/*
 * Feeds framed byte streams to the server and checks which mock receives the payload, in what
 * order and with which bytes. Payloads are built with a type byte, wrapped into the wire form and
 * pushed through the receive path, while an action on the mocks copies what arrived for
 * comparison. Frames that are too long or fail their checksum must reach no handler and show up in
 * a counter and a debug line instead. Expectations have to be in place before the bytes are fed.
 */
#include "pan/hex_dump.h"
#include "pan_fixture.h"

namespace {

using namespace pantest;
using ::testing::_;
using ::testing::ElementsAreArray;
using ::testing::InSequence;
using ::testing::Invoke;

using ZNetDispatch = PanFixture;

// A payload of n bytes with the given type at byte 14.
std::vector<uint8_t> payload(int n, uint8_t type) {
    // The filler starts at 0x40, so at the lengths used here it never produces 0x04, 0x05 or 0x06,
    // and escaping is tested only where a test asks for it.
    std::vector<uint8_t> p(n);
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(0x40 + i);
    // A payload of 14 bytes or fewer has no byte 14, and the type is then left out.
    if (n > 14)
        p[14] = type;
    return p;
}

// The payload framed as the radio sends it: start, escaped bytes, checksum, end.
std::string wire(const std::vector<uint8_t>& p, int checksumError = 0) {
    std::string s = "\x06\x06";
    // Summed over the plain bytes, without the escapes. The checksum is the negated sum, so
    // payload and checksum add up to 0; a checksumError of 1 makes them add up to 1.
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        if (b == 0x04 || b == 0x05 || b == 0x06)
            s += '\x05';
        s += static_cast<char>(b);
    };
    for (uint8_t b : p) {
        put(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    // The checksum can itself be 0x04 to 0x06 and so needs escaping like the payload; the closing
    // 0x04 must stay bare to end the frame.
    put(static_cast<uint8_t>(-sum + checksumError));
    s += '\x04';
    return s;
}

// Records the bytes a link was given.
auto keep(std::vector<uint8_t>& into) {
    // Copies during the call, so the comparison doesn't depend on the server's buffer afterwards.
    // The vector is held by reference and must outlive the expectation.
    return Invoke([&into](const uint8_t* p, int n) { into.assign(p, p + n); });
}

TEST_F(ZNetDispatch, TypesAndConsoles) {
    const auto telem = payload(40, 26);
    const auto keepalive = payload(22, 52);
    const auto other = payload(30, 7);
    std::vector<uint8_t> a, b, c, d;
    {
        InSequence order; // the type handler first, then both consoles
        EXPECT_CALL(telemetry, handlePacket_Telemetry(_, 40)).WillOnce(keep(a));
        EXPECT_CALL(radioConsole, znetPacket(_, 40));
        EXPECT_CALL(inverterConsole, znetPacket(_, 40));
        EXPECT_CALL(keepAlive, handle_Bootloader_KeepAlive(_, 22)).WillOnce(keep(b));
        EXPECT_CALL(radioConsole, znetPacket(_, 22));
        EXPECT_CALL(inverterConsole, znetPacket(_, 22));
        EXPECT_CALL(radioConsole, znetPacket(_, 30)).WillOnce(keep(c));
        EXPECT_CALL(inverterConsole, znetPacket(_, 30)).WillOnce(keep(d));
    }
    // Three frames in one feed show that the receiver starts afresh after each end byte. Type 7
    // has no handler of its own and reaches just the consoles; the length left at the end is that
    // of the last frame, 30.
    feed(wire(telem) + wire(keepalive) + wire(other));
    EXPECT_EQ(a, telem);
    EXPECT_EQ(b, keepalive);
    EXPECT_EQ(c, other);
    EXPECT_EQ(d, other);
    EXPECT_EQ(server.rx().znetNew, 0);
    EXPECT_EQ(server.rx().znetLength, 30);
}

TEST_F(ZNetDispatch, NewLayoutLosesItsMarker) {
    auto p = payload(120, 26);
    p[0] = '0';
    p[1] = '1';
    // With the two marker bytes removed, index 16 becomes 14, where the type is looked up. The
    // handler therefore gets 118 bytes, while the recorded length stays at the full 120.
    p[16] = 26; // byte 14 after the marker
    std::vector<uint8_t> got;
    EXPECT_CALL(telemetry, handlePacket_Telemetry(_, 118)).WillOnce(keep(got));
    opts.get().panServerDebug = 1;
    server.setRxHexDump(true);
    feed(wire(p));
    EXPECT_THAT(got, ElementsAreArray(p.begin() + 2, p.end()));
    // 49 is the character code of '1', the second marker byte.
    EXPECT_EQ(server.rx().znetNew, 49);
    EXPECT_EQ(server.rx().znetLength, 120);
    EXPECT_TRUE(debug.has("**** RX NEW: 120"));
}

TEST_F(ZNetDispatch, OldLayoutLongerThanItsWorkCopyIsDropped) {
    // 100 bytes is the longest old-layout payload accepted. The limit doesn't apply to the new
    // layout, where 120 bytes pass in the test above.
    EXPECT_CALL(radioConsole, znetPacket(_, 100));
    feed(wire(payload(100, 9)));
    // The newest matching expectation wins in gMock, so from here a console call of any length
    // fails the test.
    EXPECT_CALL(radioConsole, znetPacket(_, _)).Times(0);
    EXPECT_CALL(telemetry, handlePacket_Telemetry(_, _)).Times(0);
    feed(wire(payload(101, 26)));
    EXPECT_EQ(server.rxCounters().framesTooLong, 1u);
    EXPECT_TRUE(debug.has("ZPanServer::handle_SerialData_packet_protocol  error size=101"));
}

TEST_F(ZNetDispatch, ChecksumErrorDropsTheFrame) {
    EXPECT_CALL(telemetry, handlePacket_Telemetry(_, _)).Times(0);
    EXPECT_CALL(radioConsole, znetPacket(_, _)).Times(0);
    // The error of 1 reappears as sum=1 in the debug line, and size=40 leaves the checksum byte
    // out.
    feed(wire(payload(40, 26), 1));
    EXPECT_EQ(server.rxCounters().serial.frameChecksumErrors, 1u);
    EXPECT_TRUE(debug.has("ZNet checksum error sum=1 size=40"));
}

TEST_F(ZNetDispatch, EscapedBytesArriveOnce) {
    std::vector<uint8_t> p = payload(20, 26);
    // The three control values placed inside the data: each travels behind a 0x05 and must arrive
    // as one plain byte, without starting or ending a frame.
    p[3] = 0x04;
    p[4] = 0x05;
    p[5] = 0x06;
    std::vector<uint8_t> got;
    EXPECT_CALL(telemetry, handlePacket_Telemetry(_, 20)).WillOnce(keep(got));
    feed(wire(p));
    EXPECT_EQ(got, p);
}

TEST_F(ZNetDispatch, ShortPayloadHasNoType) {
    EXPECT_CALL(telemetry, handlePacket_Telemetry(_, _)).Times(0);
    EXPECT_CALL(keepAlive, handle_Bootloader_KeepAlive(_, _)).Times(0);
    // Without a type no type handler runs, yet both consoles still see the frame.
    EXPECT_CALL(radioConsole, znetPacket(_, 14));
    EXPECT_CALL(inverterConsole, znetPacket(_, 14));
    feed(wire(payload(14, 26)));
}

TEST_F(ZNetDispatch, HexDump) {
    // Multiples of 17 give 00, 11, 22 up to FF, then 272 and 289 wrap to 10 and 21. The label
    // holds the row's offset in decimal and then in hex, so the second row is 16.10.
    std::vector<uint8_t> p(18);
    for (int i = 0; i < 18; ++i)
        p[i] = static_cast<uint8_t>(i * 17);
    feed(wire(p));
    for (const auto& line : debug.lines)
        EXPECT_NE(line.rfind("HEX[", 0), 0u) << line;
    server.setRxHexDump(true);
    feed(wire(p));
    EXPECT_TRUE(debug.has("HEX[00.00]00112233445566778899AABBCCDDEEFF"));
    EXPECT_TRUE(debug.has("HEX[16.10]1021"));
}

} // namespace

namespace {

TEST(HexDumpText, RowsWithLineEnds) {
    // The values pass FF after sixteen bytes, so the second row starts again at 00.
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(0xF0 + i);
    // Every row ends with the given line end, the last one included, and no bytes means no text at
    // all.
    EXPECT_EQ(vel::hexDump(bytes, 20, "\r\n"),
              "HEX[00.00]F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF\r\nHEX[16.10]00010203\r\n");
    EXPECT_EQ(vel::hexDump(bytes, 0, "\r\n"), "");
}

} // namespace
