// Fuzzes the PAN server's receive path, from the serial framer and the
// gateway inputs down to the inverter records, the inverter table and the
// radio node list. The first byte picks the entry and the switches:
//   bits 0-1: 0 serial bytes to the framer, 1 IP gateway events, 2 Ethernet
//             gateway lines (split at '\n'), 3 a script of operations (below)
//   bit 2: serial port open (only then do serial lines need their CRC)
//   bit 3: debug output (no sink), hex dump, packet, WZ and error logs on
//   bit 4: the radio console waits for bootloader output
//   bit 5: hide mode on;  bit 6: an Inverters.ini manager is linked
//   bit 7: logs go to a scratch folder (else to a path that cannot be written)
//
// A script is a start-time byte, then operations, each one byte (low four
// bits: what, high four bits: its switches) and its arguments. Packets are
// built from the fuzz bytes and framed as the radio and the gateways frame
// them: "WS="/"WZ=" lines with a correct (or deliberately wrong) CRC, IP
// gateway events, XML lines, and ZNet frames with their escapes and
// checksum. Between packets the script steps the clock and runs the
// once-a-second pass, switches hide mode, hides records, sorts, purges and
// changes options; the inverter table is checked after every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/clock.h"
#include "base/debug.h"
#include "base/options.h"
#include "base/text.h"
#include "fuzz_links.h"
#include "fuzz_wire.h"
#include "inverter/inverter_ini.h"
#include "pan/zigbee_nodes.h"
#include "pan/zpanserver.h"
#include "platform/sound.h"

namespace {

using fuzzlinks::gSink;
using fuzzlinks::touch;
using fuzzwire::Reader;

// Distinct serial numbers grow the table and the node list; the MAC pools
// keep most inputs far below these.
constexpr std::size_t kMaxRecords = 256;
constexpr std::size_t kMaxNodes = 512;
constexpr std::size_t kIpEventMax = 128; // the TCP engine's largest data event
constexpr int kMaxWsPayload = 97;        // 96 bytes: 128 base64 characters
// Scratch log folders are emptied this often, so a long run does not fill the disk.
constexpr int kScratchRunsPerClean = 64;

const uint8_t kGatewayIp[4] = {20, 1, 168, 192}; // 192.168.1.20, last octet first
const char* const kUnwritableRoot = "/dev/null/vel-fuzz";

std::string& scratchRoot() {
    static std::string root =
        (std::filesystem::temp_directory_path() / ("vel-fuzz-" + std::to_string(getpid())))
            .string();
    return root;
}

void removeScratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratchRoot(), ec);
}

enum Op : uint8_t {
    kWsLine,
    kWzHeartbeat,
    kTelemetryFrame,
    kKeepAliveFrame,
    kRawFrame,
    kSecondPass,
    kHideMode,
    kPurge,
    kRawSerial,
    kOption,
    kSortColumn,
    kHideRecord,
    kRawIp,
    kRawXml,
    kSwitches,
    kCheck,
};

// Routes of a "WS="/"WZ=" line.
enum Route : uint8_t { kSerial, kSerialCrcFlipped, kIpGateway, kXmlGateway };

class Session {
  public:
    explicit Session(uint8_t selector) : clock_(fuzzwire::startTime(0)) {
        vel::Options& o = opts_.get();
        const bool verbose = (selector & 0x08) != 0;
        o.panServerDebug = verbose;
        o.inPackets = verbose;
        o.logPacketError = verbose;
        o.panWZDebug = verbose;
        o.base64Debug = verbose;
        o.cfgDebugTelemNew = verbose;
        o.sourceCode = verbose;
        vel::setDebugOutput(verbose);
        const bool scratch = (selector & 0x80) != 0;
        vel::copyText(o.logRootFolder, scratch ? scratchRoot().c_str() : kUnwritableRoot);

        port_.open = (selector & 0x04) != 0;
        links_.waiting = (selector & 0x10) != 0;
        if (selector & 0x40)
            ini_ = std::make_unique<vel::TInverterIniManager>();
        server_ = std::make_unique<vel::ZPanServer>(port_);
        window_.table = &server_->table();
        server_->setLinks({&window_, ini_.get(), &nodes_, &sound_});
        vel::PanLinks& l = server_->links();
        l.forward = &links_;
        l.radioConsole = &links_;
        l.inverterConsole = &links_;
        l.xmodem = &links_;
        l.gateway = &links_;
        server_->setRxHexDump(verbose);
        server_->setHide((selector & 0x20) != 0);
    }

    vel::ZPanServer& server() { return *server_; }

    bool roomLeft() const {
        return server_->table().inverterCount() < kMaxRecords && nodes_.nodes().size() < kMaxNodes;
    }

    void setStart(uint8_t choice) { clock_.set(fuzzwire::startTime(choice)); }

    void runScript(Reader& in) {
        setStart(in.u8());
        while (!in.empty() && roomLeft())
            step(in);
    }

    void secondPass(int64_t step) {
        clock_.set(fuzzwire::addSeconds(clock_.now(), step));
        server_->secProc();
    }

    void check() { fuzzlinks::checkTable(server_->table(), opts_.get().telemIP != 0); }

    // The serial port's bytes, through the port's reads or straight to the framer.
    void serialBytes(const std::string& bytes, bool throughPort) {
        if (!throughPort || !port_.open) {
            for (char c : bytes)
                server_->rxSerialByte(static_cast<uint8_t>(c));
            return;
        }
        port_.pending += bytes;
        // A poll takes at most 256 bytes, and none while an upload owns the port.
        while (!port_.pending.empty() && !links_.xmodemRunning)
            server_->pollSerial();
        port_.pending.clear();
    }

    void ipBytes(const uint8_t source[4], std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kIpEventMax) {
            const std::string_view part = bytes.substr(at, kIpEventMax);
            server_->handlePacketIp(source, reinterpret_cast<const uint8_t*>(part.data()),
                                    static_cast<int>(part.size()));
        }
    }

  private:
    void step(Reader& in) {
        const uint8_t op = in.u8();
        const uint8_t f = op >> 4;
        switch (static_cast<Op>(op & 0x0F)) {
        case kWsLine:
            wsLine(in, f);
            break;
        case kWzHeartbeat:
            heartbeat(in);
            break;
        case kTelemetryFrame:
            typedFrame(in, f, 26, vel::TInverterRecord::kFrame2018Size);
            break;
        case kKeepAliveFrame:
            typedFrame(in, f, 52, 22);
            break;
        case kRawFrame: {
            const auto payload = in.take(in.u8());
            const auto wire = fuzzwire::znetWire(payload);
            serialBytes(std::string(wire.begin(), wire.end()), f & 1);
            break;
        }
        case kSecondPass:
            secondPasses(in, f);
            break;
        case kHideMode:
            server_->setHide(f & 1);
            break;
        case kPurge:
            server_->requestPurge();
            if (f & 1)
                secondPass(1);
            break;
        case kRawSerial: {
            const auto bytes = in.take(in.u8());
            serialBytes(std::string(bytes.begin(), bytes.end()), f & 1);
            break;
        }
        case kOption:
            option(in, f);
            break;
        case kSortColumn:
            server_->table().sortByColumn(in.u8() % 12, f & 1);
            window_.refreshList();
            break;
        case kHideRecord:
            hideRecord(in, f);
            break;
        case kRawIp: {
            uint8_t source[4] = {kGatewayIp[0], kGatewayIp[1], kGatewayIp[2], kGatewayIp[3]};
            if (f & 1)
                for (uint8_t& b : source)
                    b = in.u8();
            const auto bytes = in.take(in.u8());
            ipBytes(source,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            break;
        }
        case kRawXml: {
            const auto bytes = in.take(in.u8());
            server_->handlePacketXml(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            break;
        }
        case kSwitches:
            if (f & 1)
                port_.open = !port_.open;
            if (f & 2)
                links_.xmodemRunning = !links_.xmodemRunning;
            if (f & 4)
                links_.connected = !links_.connected;
            if (f & 8)
                port_.openAutoResult = 1; // the next pass finds a new port
            break;
        case kCheck:
            check();
            break;
        }
    }

    // One "WS=" line as the radio or a gateway sends it; the switches pick
    // its command.
    void wsLine(Reader& in, uint8_t f) {
        const vel::InverterMac mac = fuzzwire::pickMac(in);
        const uint8_t sizeChoice = in.u8();
        const uint8_t shape = in.u8();
        const int length = sizeChoice < 0x40   ? 42
                           : sizeChoice < 0x60 ? 39
                           : sizeChoice < 0x70 ? 18
                                               : sizeChoice % kMaxWsPayload;
        std::vector<uint8_t> payload(static_cast<std::size_t>(std::max(length, 8)));
        fuzzwire::putMac(payload, 0, mac);
        in.fill(payload, 8);
        // Telemetry, read and write replies, firmware-upgrade replies, or
        // whatever command byte the input holds.
        static constexpr uint8_t kCommands[8] = {'0', '0', '0', 'R', 'W', 'c', 0, 0};
        if (payload.size() > 21) {
            if (kCommands[f & 7])
                payload[19] = kCommands[f & 7];
            if (f & 8)
                payload[21] = 'U'; // the upgrade reply's mark
            if (shape & 0x04)      // a reply whose size byte matches its value
                payload[18] = static_cast<uint8_t>(payload.size() - 19);
            if (shape & 0x08)
                payload[20] = (shape & 0x10) ? '1' : '6';
        }
        payload.resize(static_cast<std::size_t>(length));
        line("WS=", fuzzwire::base64Of(payload), "", static_cast<Route>(shape & 3), shape);

        if (shape & 0x40) {
            // The record's own parse of the packet the server last decoded.
            vel::TInverterRecord record(mac, 0);
            record.parse(server_->rx().b64);
            gSink = touch(record.dump()) + touch(record.listRow.alarmDescription);
        }
    }

    // A "WZ=" heartbeat: the node's MAC at 20, 'H' at 28, and perhaps the
    // coordinator's serial number after ",S=".
    void heartbeat(Reader& in) {
        const vel::InverterMac mac = fuzzwire::pickMac(in);
        const uint8_t shape = in.u8();
        std::vector<uint8_t> payload(29 + in.u8() % 40);
        in.fill(payload, 0);
        fuzzwire::putMac(payload, 20, mac);
        if (!(shape & 0x04))
            payload[28] = 'H';
        std::string suffix;
        if (shape & 0x08) // the coordinator's own heartbeat
            suffix = vel::strf(",S=%u", unsigned(mac.serial));
        else if (shape & 0x10)
            suffix = vel::strf(",S=%u", unsigned(in.le32()));
        line("WZ=", fuzzwire::base64Of(payload), suffix, static_cast<Route>(shape & 3), shape);
    }

    void line(const std::string& prefix, const std::string& b64, const std::string& suffix,
              Route route, uint8_t shape) {
        const bool throughPort = (shape & 0x20) != 0;
        switch (route) {
        case kSerial:
            // Only an open port's lines carry a CRC; a closed port's are taken whole.
            serialBytes(prefix + b64 + (port_.open ? fuzzwire::crcText(b64) : "") + suffix + "\r",
                        throughPort);
            break;
        case kSerialCrcFlipped:
            serialBytes(prefix + b64 + fuzzwire::crcText(b64, shape & 0x80 ? 0x01 : 0x00) + suffix +
                            "\r\n",
                        throughPort);
            break;
        case kIpGateway: {
            // The gateway cuts two characters off a heartbeat line's end.
            const std::string trailer = prefix == "WZ=" ? "5A" : "";
            ipBytes(kGatewayIp, prefix + b64 + suffix + trailer + "\r\n");
            break;
        }
        case kXmlGateway:
            server_->handlePacketXml(prefix + b64 + suffix + "5A");
            break;
        }
    }

    // A ZNet frame of a given type from the MAC on; the high bit of the size
    // byte makes it shorter than its type needs.
    void typedFrame(Reader& in, uint8_t f, uint8_t type, std::size_t fullSize) {
        const vel::InverterMac mac = fuzzwire::pickMac(in);
        const uint8_t sizeChoice = in.u8();
        const std::size_t size =
            (sizeChoice & 0x80) ? sizeChoice % fullSize : fullSize + sizeChoice % 20;
        std::vector<uint8_t> payload(std::max<std::size_t>(size, 15));
        in.fill(payload, 8);
        fuzzwire::putMac(payload, 0, mac);
        payload[14] = type;
        payload.resize(size);
        if (f & 1) // the newer layout's marker
            payload.insert(payload.begin(), {'0', '1'});
        const auto wire = fuzzwire::znetWire(payload);
        serialBytes(std::string(wire.begin(), wire.end()), f & 2);
    }

    void secondPasses(Reader& in, uint8_t f) {
        static constexpr int64_t kSteps[4] = {1, 59, 3600, 86400};
        if (f & 8)
            port_.openAutoResult = 1;
        const int passes = (f & 4) ? 1 + in.u8() % 32 : 1;
        secondPass(kSteps[f & 3]);
        for (int i = 1; i < passes; ++i)
            secondPass(1);
    }

    void option(Reader& in, uint8_t f) {
        vel::Options& o = opts_.get();
        const uint8_t v = in.u8();
        switch (f & 7) {
        case 0:
            o.purgeTimer = v;
            break;
        case 1:
            o.telem2018Filter = v & 1;
            o.telem2018Log = (v >> 1) & 1;
            o.useRcon = (v >> 2) & 1;
            break;
        case 2:
            o.telemIP = v & 1;
            break;
        case 3:
            o.zigbeePurge = v;
            break;
        case 4:
            o.panBootAuto = v & 1;
            o.celsius = (v >> 1) & 1;
            o.dateDMY = (v >> 2) & 1;
            break;
        case 5:
            o.reportHeaderLines = v;
            o.report1IntervalTimerSeconds = v;
            break;
        case 6:
            o.pic24AutoReadVersion = v & 1;
            o.zigbeeAutoReadVersion = (v >> 1) & 1;
            break;
        case 7: {
            const auto text = in.take(v % 24);
            std::string eui(text.begin(), text.end());
            vel::copyText(o.euiPan, eui.c_str());
            break;
        }
        }
    }

    // Hides or shows one inverter: in its Inverters.ini entry (applied when
    // its record is next created) or on its record.
    void hideRecord(Reader& in, uint8_t f) {
        const vel::InverterMac mac = fuzzwire::pickMac(in);
        const bool hide = (f & 2) != 0;
        if ((f & 1) && ini_) {
            vel::TInverterRecord entry(mac, 0);
            entry.hidden = hide;
            ini_->storeRecordInIni(entry);
            return;
        }
        if (vel::TInverterRecord* r = server_->table().findRecord(mac.serial)) {
            r->setHide(hide);
            window_.refreshList();
        }
    }

    // Destroyed in reverse: the server before everything it is linked to,
    // the options and the clock last.
    vel::ScopedOptions opts_;
    vel::FixedClock clock_;
    vel::ScopedClock clockScope_{clock_};
    fuzzlinks::Port port_;
    fuzzlinks::Links links_;
    fuzzlinks::Window window_;
    vel::ZigbeeNodeList nodes_;
    vel::platform::RecordingSound sound_;
    std::unique_ptr<vel::TInverterIniManager> ini_;
    std::unique_ptr<vel::ZPanServer> server_;
};

} // namespace

// Undefined behaviour ends the run like a memory error does.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Debug lines are formatted but go nowhere: no sink is set.
    vel::setDebugSink(nullptr);
    removeScratch();
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    Reader in(data + 1, size - 1);
    {
        Session s(selector);
        switch (selector & 0x03) {
        case 1: {
            // Events as the TCP engine delivers them: a 4-byte source, then
            // at most 128 bytes each.
            uint8_t source[4];
            for (uint8_t& b : source)
                b = in.u8();
            const auto rest = in.take(in.left());
            s.ipBytes(source,
                      std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
            s.secondPass(1);
            break;
        }
        case 2: {
            const auto rest = in.take(in.left());
            const std::string_view all(reinterpret_cast<const char*>(rest.data()), rest.size());
            std::size_t start = 0;
            while (start <= all.size()) {
                const std::size_t end = std::min(all.find('\n', start), all.size());
                s.server().handlePacketXml(all.substr(start, end - start));
                start = end + 1;
            }
            s.secondPass(1);
            break;
        }
        case 3:
            s.runScript(in);
            break;
        default: {
            const auto rest = in.take(in.left());
            s.serialBytes(std::string(rest.begin(), rest.end()), false);
            s.secondPass(1);
            break;
        }
        }
        s.check();
    }
    vel::setDebugOutput(false);

    static int scratchRuns = 0;
    if ((selector & 0x80) && ++scratchRuns % kScratchRunsPerClean == 0)
        removeScratch();
    return 0;
}
