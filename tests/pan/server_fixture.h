/*
 * Sets up the server so that a test can push packets in at several depths and read back what came
 * out. sendWs and sendLine hand over a finished line, frame hands over a ZNet payload with framing
 * already removed, and passes runs the once-a-second work. Results are read from the server's
 * table, from the fakes' public counters and event lists, or from the log files. SetUp must
 * connect the fakes before a test sends its first packet. The telemetry, heartbeat, keep-alive and
 * forward links are not replaced here, so packets take the server's own path into the table.
 */
#pragma once
// A PAN server with everything it is linked to replaced by recording fakes:
// the radio port (managed: open_auto, speed), the main window's list, both
// consoles, the XModem upload, the IP gateway, sounds, the Inverters.ini
// manager and the node list, a fixed clock and a scratch log folder.
// Packets are built field by field at their wire offsets, restated here.
#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "inverter/inverter_ini.h"
#include "pan/zigbee_nodes.h"
#include "pan_fixture.h"
#include "platform/sound.h"

namespace pantest {

// The test drives this port through its public fields. Reads return nothing, since packets are
// handed straight to the server, and written bytes pile up in one string across calls.
class FakeManagedPort : public vel::ManagedRadioPort {
  public:
    bool open = true;
    std::string written;
    int openAutoResult = 0; // what the next open_auto says (then 0 again)
    int openAutoCalls = 0;
    int storedBaud = 115200;
    std::vector<int> setBaudCalls;
    int closeCalls = 0;

    bool isOpen() const override { return open; }
    int read(uint8_t*, int) override { return 0; }
    int write(const uint8_t* buf, int count) override {
        if (!open)
            return 0;
        written.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(count));
        return count;
    }
    void applyOptions(const vel::Options&) override {}
    int baud() const override { return storedBaud; }
    // The new speed is both logged and stored, so baud() reports it from then on, even while the
    // port is closed.
    int setBaud(int b) override {
        setBaudCalls.push_back(b);
        storedBaud = b;
        return 0;
    }
    int open_auto() override {
        ++openAutoCalls;
        const int r = openAutoResult;
        // The result is used up by one call, so a test sets it again before each attempt that
        // should find something. Only 1 opens the port; other values are returned with the open
        // state left as it was.
        openAutoResult = 0;
        if (r == 1)
            open = true;
        return r;
    }
    void close() override {
        ++closeCalls;
        open = false;
    }
};

struct FakeWindow : vel::PanWindowLink {
    std::vector<int> counts;
    std::vector<int> rows;
    int spans = 0;
    int refreshes = 0;
    int nodeChanges = 0;
    void setListCount(int n) override { counts.push_back(n); }
    void invalidateRow(int row) override { rows.push_back(row); }
    // Counts calls rather than the rows covered, because the span itself is not kept.
    void invalidateRows(const vel::RowSpan&) override { ++spans; }
    void refreshList() override { ++refreshes; }
    void nodeListChanged() override { ++nodeChanges; }
    // Sums the list updates only. nodeListChanged is left out, so a test that expects an untouched
    // list is not upset by node list news.
    int calls() const { return static_cast<int>(counts.size() + rows.size()) + spans + refreshes; }
};

// Calls that tests look for become one formatted string each in events, in order of arrival; the
// overrides with empty bodies leave no trace. busy and holdsSpeed are answers a test sets
// beforehand.
struct FakeRadioConsole : vel::RadioConsoleLink {
    std::vector<std::string> events;
    bool busy = false;
    bool holdsSpeed = false;
    void bootloaderText(int mode, std::string_view text) override {
        // A string_view need not end in a zero, so the length goes along with %.*s.
        events.push_back(vel::strf("boot-text %d [%.*s]", mode, int(text.size()), text.data()));
    }
    void atReply(std::string_view) override {}
    void blReply(std::string_view) override {}
    void eblText(std::string_view) override {}
    void diagnosticText(std::string_view) override {}
    void setFirmwareVersionText(std::string_view) override {}
    void znetPacket(const uint8_t*, int) override {}
    bool waitingForBootloaderOutput() const override { return false; }
    void em250VidPacket(const uint8_t*, int length) override {
        events.push_back(vel::strf("em250 %d", length));
    }
    void inverterVidReply(uint32_t serial, uint8_t vid, std::string_view value) override {
        events.push_back(
            vel::strf("vid %u %c [%.*s]", serial, vid, int(value.size()), value.data()));
    }
    void bootNotice(int code) override { events.push_back(vel::strf("boot %d", code)); }
    void setPanEui(uint64_t eui) override {
        events.push_back(vel::strf("eui %llx", static_cast<unsigned long long>(eui)));
    }
    bool transferBusy() const override { return busy; }
    bool holdsPortSpeed() const override { return holdsSpeed; }
    void secondTick() override { events.push_back("tick"); }
    // Counts whole-string matches: "boot 1" does not match "boot 10".
    int count(const std::string& e) const {
        int n = 0;
        for (const auto& x : events)
            n += x == e;
        return n;
    }
};

struct FakeInverterConsole : vel::InverterConsoleLink {
    std::vector<std::string> events;
    void znetPacket(const uint8_t*, int) override {}
    // The value is printed with %s, so it has to arrive zero-terminated; length is logged beside
    // it as a separate fact to check.
    void vidReadReply(uint32_t serial, uint8_t vid, const char* value, int length) override {
        events.push_back(vel::strf("read %u %c [%s] %d", serial, vid, value, length));
    }
    void vidWriteAck(uint32_t serial, uint8_t vid, const char* value, int size) override {
        events.push_back(vel::strf("write %u %c [%s] %d", serial, vid, value, size));
    }
    void telemetryFrame(const uint8_t*, int length) override {
        events.push_back(vel::strf("telemetry %d", length));
    }
    void coordinatorBooted() override { events.push_back("booted"); }
    void secondTick() override { events.push_back("tick"); }
};

// running is the answer the server gets when it asks about a transfer, and ticks shows how many
// once-a-second calls reached the upload.
struct FakeXModem : vel::XModemLink {
    bool running = false;
    int ticks = 0;
    bool transferRunning() const override { return running; }
    void secondTick() override { ++ticks; }
};

struct FakeGateway : vel::GatewayTxLink {
    bool connected = true;
    int refusal = 0; // what putTcp answers; the bytes are kept only when 0
    std::string sent;
    bool gatewayConnected() const override { return connected; }
    // Looks at refusal only, not at connected, so a test can set the two conditions independently.
    int putTcp(const uint8_t* data, int length) override {
        if (refusal == 0)
            sent.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return refusal;
    }
};

// The fields of a "WS=" packet at their wire offsets; 16-bit fields
// big-endian, the MAC halves little-endian.
struct WsPacket {
    uint32_t serial = 110076862;
    uint32_t umac = 0x34C69A00;
    uint8_t rssi = 0x42;
    uint16_t up = 2;
    uint8_t size = 20;
    uint8_t cmd = '0';
    uint8_t vid = 0;
    uint8_t state = 0x80;
    uint16_t acPower = 49;
    uint8_t acFreq = 59;
    uint16_t acVolt = 240;
    uint8_t tempC = 24;
    uint16_t lifeW = 666;
    uint16_t lifeK = 14;
    uint16_t alarm = 0;
    // Overlaps state, acPower and the fields after them, so a packet with a value has no usable
    // telemetry in the bytes the value covers.
    std::string value; // reply data from offset 21
    // Final packet size. Set it below 42 to get a cut packet; without a value, a larger one pads
    // with zeros.
    std::size_t length = 42;

    std::vector<uint8_t> bytes() const {
        // The buffer starts at 42 bytes or more even for a short packet, since the fixed fields
        // are written up to offset 38 before the cut.
        const std::size_t full = std::max<std::size_t>(42, 21 + value.size());
        std::vector<uint8_t> b(full);
        auto le32 = [&](std::size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        auto be16 = [&](std::size_t at, uint16_t v) {
            b[at] = static_cast<uint8_t>(v >> 8);
            b[at + 1] = static_cast<uint8_t>(v);
        };
        le32(0, serial);
        le32(4, umac);
        b[11] = rssi;
        be16(16, up);
        b[18] = size;
        b[19] = cmd;
        b[20] = vid;
        b[22] = state;
        be16(25, acPower);
        b[29] = acFreq;
        be16(30, acVolt);
        b[32] = tempC;
        be16(33, lifeW);
        be16(35, lifeK);
        be16(37, alarm);
        // Must come after the fixed fields, because the value overwrites whatever they put from
        // offset 21 on.
        for (std::size_t i = 0; i < value.size(); ++i)
            b[21 + i] = static_cast<uint8_t>(value[i]);
        // A length that is too small cuts a plain packet but not a value: 30 characters make 51
        // bytes, while 16 end at offset 37 and leave the packet at 42.
        b.resize(value.empty() ? length : std::max(length, 21 + value.size()));
        return b;
    }
};

// A reply packet: size = 2 + value length.
inline WsPacket reply(uint8_t cmd, uint8_t vid, const std::string& value,
                      uint32_t serial = 110076862) {
    // The fields not set here keep their defaults. The size byte holds 255 at most, so values must
    // stay within 253 characters; "ZIZ480_72 HV2.05" has 16 and gives 18.
    WsPacket p;
    p.serial = serial;
    p.cmd = cmd;
    p.vid = vid;
    p.value = value;
    p.size = static_cast<uint8_t>(value.size() + 2);
    return p;
}

// A ZNet frame payload of `length` bytes for this MAC and type.
inline std::vector<uint8_t> znetFrame(uint32_t serial, uint8_t type, std::size_t length,
                                      uint32_t umac = 0x34C69A00) {
    // The type goes in at offset 14 unchecked, so length must be at least 15. Bytes not set here
    // are zero.
    std::vector<uint8_t> f(length);
    for (int i = 0; i < 4; ++i) {
        // Low byte first: 110076862 is 0x068FA3BE and goes out as BE A3 8F 06.
        f[std::size_t(i)] = static_cast<uint8_t>(serial >> (8 * i));
        f[std::size_t(4 + i)] = static_cast<uint8_t>(umac >> (8 * i));
    }
    f[14] = type;
    return f;
}

// The WS line the server sends for these packet bytes: base64, CRC, CR.
inline std::string wsLine(const std::vector<uint8_t>& bytes) {
    // The CRC covers the base64 text without the "WS=" in front, just as withCrc computes it for
    // incoming lines.
    const std::string b64 = encode(bytes);
    return "WS=" + b64 + vel::strf("%02X", lineCrc(b64)) + "\r";
}

class ServerFixture : public ::testing::Test {
  protected:
    // Members are built from top to bottom, and the order matters: clockScope needs fixedClock,
    // server keeps to the port given to it, env needs opts, and debug and scratch are taken from
    // env. Keep a new member below what it uses.
    vel::ScopedOptions opts;
    vel::FixedClock fixedClock{vel::LocalTime{2024, 3, 10, 12, 0, 0, 0}};
    vel::ScopedClock clockScope{fixedClock};
    FakeManagedPort port;
    vel::ZPanServer server{port};
    FakeWindow window;
    FakeRadioConsole radioConsole;
    FakeInverterConsole inverterConsole;
    FakeXModem xmodem;
    FakeGateway gateway;
    vel::platform::RecordingSound sound;
    vel::TInverterIniManager ini;
    vel::ZigbeeNodeList nodes;
    vel::test::ScratchLogs env{opts.get(), "vel_srv_"};
    CaptureSink& debug = env.debug;
    const std::filesystem::path scratch = env.folder();

    void SetUp() override {
        opts.get().panServerDebug = 1;
        server.setLinks({&window, &ini, &nodes, &sound});
        // This has to be a reference; filling in a copy would leave the server without the fakes.
        auto& l = server.links();
        l.radioConsole = &radioConsole;
        l.inverterConsole = &inverterConsole;
        l.xmodem = &xmodem;
        l.gateway = &gateway;
    }

    // A "WS=" line from the serial port, CRC and all.
    void sendWs(const std::vector<uint8_t>& bytes) {
        // No CR is added, because handlePacket takes a line after the framer has removed its
        // ending.
        const std::string line = withCrc("WS=" + encode(bytes));
        server.handlePacket(vel::ZPanServer::kSourceSerial, line.data(),
                            static_cast<int>(line.size()));
    }
    void sendWs(const WsPacket& p) { sendWs(p.bytes()); }
    void sendLine(const std::string& line) {
        server.handlePacket(vel::ZPanServer::kSourceSerial, line.data(),
                            static_cast<int>(line.size()));
    }
    void frame(const std::vector<uint8_t>& f) {
        // The payload goes in without 0x06 bytes, escapes or checksum, so framing errors cannot be
        // tested through here.
        server.handle_SerialData_packet_protocol(f.data(), static_cast<int>(f.size()));
    }
    // The server counts one second per pass, whatever the real time taken: three passes leave a
    // silent inverter at 3 seconds. The fixed clock is not moved.
    void passes(int n) {
        for (int i = 0; i < n; ++i)
            server.secProc();
    }
    vel::TInverterRecord* record(uint32_t serial = 110076862) {
        // Null when the table has no such serial number, so tests check the result before using
        // it.
        return server.table().findRecord(serial);
    }
    // An Inverters.ini entry for the serial number, hidden when asked.
    void iniEntry(uint32_t serial, bool hide) {
        // This record only carries the entry into the ini manager and does not join the server's
        // table. Call it before the inverter's first packet, so that the entry is there when the
        // record is created.
        vel::TInverterRecord r(vel::InverterMac{serial, 0x34C69A00}, 0);
        r.hidden = hide ? 1 : 0;
        ini.storeRecordInIni(r);
    }
    std::string logFile(const std::filesystem::path& relative) const {
        // Binary mode keeps the CR LF pairs that tests compare. A file that does not exist reads
        // as an empty string, which lets a test check that nothing was logged.
        std::ifstream in(scratch / "logs" / relative, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string debugLogOf() const {
        return logFile(std::filesystem::path("Log") / "VEL-Debug.log");
    }
    std::string usbLog(const std::string& name) const {
        return logFile(std::filesystem::path("Log") / "USB" / name);
    }
};

} // namespace pantest
