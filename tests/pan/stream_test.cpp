/*
 * Checks that the way radio bytes are cut into reads does not change what the server hands on.
 * radioStream builds one stream of good, damaged and overlong input, and traceFor runs it through
 * a new server, either byte by byte or through pollSerial with a given read size. Trace stands in
 * for six links at once and writes their calls into one list, so the order between links is
 * compared as well. The runs are first compared with each other and then with a list written out
 * by hand.
 */
#include "pan_fixture.h"

namespace {

using namespace pantest;

// Writes everything the server hands on into one trace.
struct Trace : vel::TelemetryLink,
               vel::HeartbeatLink,
               vel::KeepAliveLink,
               vel::ForwardLink,
               vel::RadioConsoleLink,
               vel::InverterConsoleLink {
    // Needed because handlePacketWS and handlePacketWZ_HeartBeat carry no arguments; the decoded
    // packet is read from the server's rx() during the call.
    const vel::ZPanServer* server = nullptr;
    std::vector<std::string> out;

    static std::string bytes(const uint8_t* p, int n) { return std::string(p, p + n); }
    void handlePacketWS() override {
        out.push_back(vel::strf("WS %u %u", server->rx().b64.size, server->rx().rxHeader.serial));
    }
    void handlePacket_Telemetry(const uint8_t* p, int n) override {
        out.push_back("T " + bytes(p, n));
    }
    void handlePacketWZ_HeartBeat() override {
        out.push_back(vel::strf("WZ %u %u", server->rx().b64.size, server->rx().panSerial));
    }
    void handlePacketPanBoot(int flag) override { out.push_back(vel::strf("boot %d", flag)); }
    void handle_Bootloader_KeepAlive(const uint8_t* p, int n) override {
        out.push_back("K " + bytes(p, n));
    }
    void forwardPacket(std::string_view l) override { out.push_back("fwd " + std::string(l)); }
    void bootloaderText(int mode, std::string_view t) override {
        out.push_back(vel::strf("bl %d ", mode) + std::string(t));
    }
    void atReply(std::string_view t) override { out.push_back("AT " + std::string(t)); }
    void blReply(std::string_view t) override { out.push_back("BL " + std::string(t)); }
    void eblText(std::string_view t) override { out.push_back("EBL " + std::string(t)); }
    void diagnosticText(std::string_view t) override { out.push_back("WD " + std::string(t)); }
    void setFirmwareVersionText(std::string_view t) override {
        out.push_back("ver " + std::string(t));
    }
    void znetPacket(const uint8_t* p, int n) override { out.push_back("Z " + bytes(p, n)); }
    bool waitingForBootloaderOutput() const override { return false; }

    void attach(vel::ZPanServer& s) {
        server = &s;
        // Each this converts to the base class its slot asks for. Being both consoles is why one
        // telemetry frame gives two "Z" entries.
        s.links() = {this, this, this, this, this, this, nullptr};
    }
};

std::string radioStream() {
    std::string s;
    s += kExampleLine + "\r\n";
    // The serial number follows the CRC and is not covered by it. It comes back as the second
    // number of the "WZ" entry.
    s += withCrc("WZ=" + encode({1, 2, 3, 4, 5, 6, 7, 8, 9})) + ",S=110076862\r\n";
    s += "AT=VER=2.1\r\n";
    // The right CRC is FF. The line must leave no entry, not even a "fwd" one.
    s += "WS=" + kExampleB64 + "00\r\n"; // bad CRC
    // The 0x06 in mid-line throws the line away and takes the Z with it, so nothing of this is
    // handed on.
    s += std::string("\x01\x02\xFE noise\x06Z", 11) + "\r\n";
    std::vector<uint8_t> frame(30, 0x41);
    frame[14] = 26;
    // A payload byte equal to the escape byte, so the loop below sends it as 05 05 and the trace
    // must show it once.
    frame[20] = 0x05;
    uint8_t sum = 0;
    for (auto b : frame)
        sum = static_cast<uint8_t>(sum + b);
    s += "\x06\x06";
    for (auto b : frame) {
        if (b == 0x05)
            s += '\x05';
        s += static_cast<char>(b);
    }
    // The sum is 1851, or 0x3B in its low byte, so the checksum is C5. It needs no escape; after
    // changing the frame, check that it is still not 04, 05 or 06.
    s += static_cast<char>(-sum);
    s += '\x04';
    // "OK.." leaves no entry, and the 150 characters are over the line limit and dropped. The next
    // line must still get through, this time ended by LF alone.
    s += "WD=diag\rOK..\n2. run\r" + std::string(150, 'x') + "\r";
    s += withCrc("WS=" + encode(std::vector<uint8_t>(42, 0x11))) + "\n";
    return s;
}

std::vector<std::string> traceFor(int chunk, bool direct) {
    FakeRadioPort port;
    vel::ZPanServer server(port);
    Trace trace;
    trace.attach(server);
    const std::string stream = radioStream();
    if (direct) {
        for (unsigned char c : stream)
            server.rxSerialByte(c);
    } else {
        port.chunk = chunk;
        port.push(stream);
        // Runs until the port is empty, so chunk must be at least 1 here; with 0 no byte would be
        // taken and the loop would not end. The 0 in the test goes with direct, which ignores it.
        while (!port.pending.empty())
            server.pollSerial();
    }
    return trace.out;
}

// The fixture keeps the CRC error log in a scratch folder.
using RadioStream = PanFixture;

TEST_F(RadioStream, ChunkingDoesNotMatter) {
    // The direct run skips the port and serves as the yardstick for read sizes of 1, 7 and 64
    // bytes.
    const auto all = traceFor(0, true);
    EXPECT_EQ(traceFor(1, false), all);
    EXPECT_EQ(traceFor(7, false), all);
    EXPECT_EQ(traceFor(64, false), all);

    const std::vector<std::string> want = {
        "fwd WS=" + kExampleB64,
        "WS 39 110076862",
        "fwd WZ=" + encode({1, 2, 3, 4, 5, 6, 7, 8, 9}),
        "WZ 9 110076862",
        "AT VER=2.1",
        "T " + std::string(14, 'A') + "\x1A" + std::string(5, 'A') + "\x05" + std::string(9, 'A'),
        "Z " + std::string(14, 'A') + "\x1A" + std::string(5, 'A') + "\x05" + std::string(9, 'A'),
        "Z " + std::string(14, 'A') + "\x1A" + std::string(5, 'A') + "\x05" + std::string(9, 'A'),
        "WD diag",
        "bl 49 2. run",
        "fwd WS=" + encode(std::vector<uint8_t>(42, 0x11)),
        "WS 42 286331153",
    };
    EXPECT_EQ(all, want);
}

} // namespace
