// veldecode: feeds a recorded USB radio stream (or a live radio) through the
// PAN server's receive front end and prints what it decoded, line by line and
// frame by frame, with the front end's counters at the end.
//
//   veldecode FILE                 a recorded stream (see tools/data/demo-stream.txt)
//   veldecode --device PATH [--seconds N]
//                                  a live USB radio, until Ctrl-C or N seconds
//   options: --log-root DIR        keep the CRC error log there (default: a
//                                  scratch folder removed at the end)
//            --debug               show the front end's debug lines too
//
// Stream files are text: '#' lines are comments, blank lines are skipped, and
// every other line holds stream bytes with the escapes \r \n \\ \xHH.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "pan/zpanserver.h"
#include "serial/tcomport.h"

namespace {

// Drives the receive front end from a recorded stream or a serial device and prints its results.
// main() picks one source and wraps it in BytePort, which passes on a byte at a time; the server
// reads from that port and hands decoded packets to Printer through its links. After each poll,
// run() compares counters to report what was dropped. The links must be set before run() starts,
// and the port must outlive the server. gStop is the one thing the Ctrl-C handler shares with the
// loop.
volatile std::sig_atomic_t gStop = 0;

// Accepts both letter cases. The -1 for other characters lets unescape() refuse the line.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Stream bytes of one file line; false on a malformed escape.
bool unescape(const std::string& line, std::string& out) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        // Steps onto the character after the backslash. A backslash that ends the line has none
        // and makes the line malformed.
        if (++i >= line.size())
            return false;
        switch (line[i]) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            // i stands on the 'x' and two digits must follow. In "\x0" the size is 3 and i is 1,
            // so 1 + 2 >= 3 refuses it; "\x0A" has size 4 and passes.
            if (i + 2 >= line.size())
                return false;
            const int hi = hexValue(line[i + 1]);
            const int lo = hexValue(line[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // Example: "A5" gives 10 * 16 + 5 = 165.
            out += static_cast<char>(hi * 16 + lo);
            // Moves to the second digit; the loop's own step then goes past it.
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool loadStream(const std::string& path, std::string& bytes) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "veldecode: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    // getline() removes the newline, so line ends in the file are not part of the stream. A record
    // that needs them must spell out \r\n, and one record may be spread over several file lines.
    while (std::getline(in, line)) {
        ++number;
        // Files saved with CR LF leave a '\r' here, which would otherwise enter the stream as
        // data.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Just a '#' in the first column makes a comment. Stream data that begins with one can be
        // written as \x23.
        if (line.empty() || line[0] == '#')
            continue;
        if (!unescape(line, bytes)) {
            // The number counts comments and blank lines too, so it matches what an editor shows.
            std::fprintf(stderr, "veldecode: %s:%d: bad escape\n", path.c_str(), number);
            return false;
        }
    }
    return true;
}

// A recorded stream served as an open radio port.
class StreamPort : public vel::RadioPort {
  public:
    explicit StreamPort(std::string bytes) : bytes_(std::move(bytes)) {}
    bool isOpen() const override { return true; }
    int read(uint8_t* buf, int max) override {
        // A negative max counts as 0, since converting it straight to an unsigned size would make
        // it huge. pos_ does not pass the size, so the subtraction cannot wrap, and at the end of
        // the stream n is 0.
        const std::size_t n =
            std::min(static_cast<std::size_t>(std::max(max, 0)), bytes_.size() - pos_);
        std::copy_n(bytes_.data() + pos_, n, buf);
        pos_ += n;
        return static_cast<int>(n);
    }
    // A recording cannot answer, so bytes written to it are dropped but reported as taken.
    int write(const uint8_t*, int count) override { return count; }
    bool done() const { return pos_ >= bytes_.size(); }

  private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

// Hands the front end one byte per read, so each verdict below is printed
// right after the line or frame it is about.
class BytePort : public vel::RadioPort {
  public:
    explicit BytePort(vel::RadioPort& port) : port_(port) {}
    bool isOpen() const override { return port_.isOpen(); }
    int read(uint8_t* buf, int max) override {
        // A max of 0 or less is passed on as it is; a larger one becomes 1.
        const int n = port_.read(buf, std::min(max, 1));
        // Just real bytes count: an error result such as -1 goes back to the caller without
        // lowering the total.
        got_ += std::max(n, 0);
        return n;
    }
    int write(const uint8_t* buf, int count) override { return port_.write(buf, count); }
    long got() const { return got_; }

  private:
    // Held by reference, so the source has to outlive this wrapper.
    vel::RadioPort& port_;
    long got_ = 0;
};

// The address is stored lowest byte first, so the loop starts at p[7]. The bytes 01 E1 F5 05 00 9A
// C6 34 print as 34c69a0005f5e101. The caller must make sure that 8 bytes are there.
std::string mac(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return vel::strf("%llx", static_cast<unsigned long long>(v));
}

// Prints what the front end hands on.
class Printer : public vel::TelemetryLink, public vel::HeartbeatLink, public vel::RadioConsoleLink {
  public:
    Printer(const vel::ZPanServer& server, const vel::RadioPort& port)
        : server_(server), port_(port) {}

    // The call carries no data: the packet is read from the server's receive state, so it has to
    // be printed before the server goes on to another.
    void handlePacketWS() override {
        const auto& rx = server_.rx();
        const auto& h = rx.rxHeader;
        // The energy is whole units plus three padded digits: lifeK 12 and lifeW 7 print as
        // 12.007. A command byte outside printable ASCII shows as '?', so it cannot upset the
        // terminal.
        std::printf("WS    serial %u  cmd '%c'  up %u min  AC %u W %u V %u Hz  %u C  %u.%03u kWh"
                    "  state 0x%02X  %s  %u bytes\n",
                    h.serial, h.cmd >= 32 && h.cmd < 127 ? h.cmd : '?', h.up, h.acPower, h.acVolt,
                    h.acFreq, h.tempC, h.lifeK, h.lifeW, h.state, crcVerdict(), rx.b64.size);
    }
    void handlePacket_Telemetry(const uint8_t*, int) override {}
    void handlePacketWZ_HeartBeat() override {
        const auto& rx = server_.rx();
        // The word "coordinator" appears just when there is a serial text to follow it.
        std::printf("WZ    node %u  %s%s  %s  %u bytes\n", rx.rxHeader.serial,
                    rx.panSerialText[0] ? "coordinator " : "", rx.panSerialText, crcVerdict(),
                    rx.b64.size);
    }
    void handlePacketPanBoot(int flag) override {
        std::printf("BOOT  coordinator restarted (flag %d)\n", flag);
    }
    void bootloaderText(int mode, std::string_view t) override {
        // A string_view need not end in a zero byte, so its length is passed with %.*s.
        std::printf("BL    USB radio bootloader (mode %c): %.*s\n", mode,
                    static_cast<int>(t.size()), t.data());
    }
    void atReply(std::string_view t) override { text("AT", t); }
    void blReply(std::string_view t) override { text("BL", t); }
    void eblText(std::string_view t) override { text("EBL", t); }
    void diagnosticText(std::string_view t) override { text("WD", t); }
    void setFirmwareVersionText(std::string_view t) override { text("VER", t); }
    void znetPacket(const uint8_t* p, int n) override {
        // The type is byte 14, so a frame of 14 bytes or fewer has none; it gets -1 and is printed
        // as "other".
        const int type = n > 14 ? p[14] : -1;
        const char* kind = type == 26   ? "telemetry"
                           : type == 52 ? "bootloader keep-alive"
                                        : "other";
        std::printf("ZNET  %s layout  type %d (%s)  mac %s  %d payload bytes  checksum ok\n",
                    server_.rx().znetNew ? "new" : "old", type, kind, n >= 8 ? mac(p).c_str() : "-",
                    n);
    }
    // This tool does not wait for bootloader output, so the answer is fixed.
    bool waitingForBootloaderOutput() const override { return false; }

  private:
    static void text(const char* kind, std::string_view t) {
        std::printf("%-5s %.*s\n", kind, static_cast<int>(t.size()), t.data());
    }
    // No CRC is calculated here. The wording follows from the packet source and an open port,
    // while CRC failures are printed by reportDrops() from the counters.
    const char* crcVerdict() const {
        return server_.rx().packetSource == 0 && port_.isOpen() ? "crc ok" : "no crc";
    }
    const vel::ZPanServer& server_;
    const vel::RadioPort& port_;
};

// Prints what was dropped since the last look.
void reportDrops(const vel::RxCounters& a, const vel::RxCounters& b) {
    // Each row pairs one counter from two snapshots. Note the two framesTooLong counters: the one
    // under serial is for frames over 127 bytes, the outer one for the old layout's 100.
    const struct {
        uint32_t before, after;
        const char* text;
    } drops[] = {
        {a.crcErrors, b.crcErrors, "DROP  line with a CRC error"},
        {a.sizeErrors, b.sizeErrors, "DROP  line too long"},
        {a.unknownLines, b.unknownLines, "SKIP  line of no known kind"},
        {a.serial.overlongLines, b.serial.overlongLines, "DROP  serial line over 127 characters"},
        {a.serial.linesBroken, b.serial.linesBroken, "DROP  partial line cut by a frame start"},
        {a.serial.frameChecksumErrors, b.serial.frameChecksumErrors,
         "DROP  ZNet frame with a checksum error"},
        {a.serial.framesAbandoned, b.serial.framesAbandoned, "DROP  ZNet frame broken off"},
        {a.serial.framesTooLong, b.serial.framesTooLong, "DROP  ZNet frame over 127 bytes"},
        {a.framesTooLong, b.framesTooLong, "DROP  old-layout ZNet frame over 100 bytes"},
    };
    // Prints one line for each step of a counter: from 3 to 5 gives two lines. Within one poll the
    // order is that of the table, not of arrival.
    for (const auto& d : drops)
        for (uint32_t i = d.before; i < d.after; ++i)
            std::printf("%s\n", d.text);
}

void printCounters(const vel::RxCounters& c) {
    const struct {
        const char* name;
        uint32_t value;
    } rows[] = {
        {"serial lines", c.serial.lines},
        {"serial lines over 127 characters", c.serial.overlongLines},
        {"partial lines cut by a frame start", c.serial.linesBroken},
        {"ZNet frames", c.serial.frames},
        {"ZNet checksum errors", c.serial.frameChecksumErrors},
        {"ZNet frames broken off", c.serial.framesAbandoned},
        {"ZNet frames over 127 bytes", c.serial.framesTooLong},
        {"old-layout frames over 100 bytes", c.framesTooLong},
        {"lines handled", c.lines},
        {"lines too long", c.sizeErrors},
        {"USB bootloader lines", c.bootloaderLines},
        {"CRC errors", c.crcErrors},
        {"lines of no known kind", c.unknownLines},
        {"packets decoded (WS/WZ)", c.packets},
        {"packets with an empty payload", c.emptyPayloads},
        {"IP gateway events", c.ipEvents},
        {"IP gateway lines", c.ipLines},
    };
    std::printf("\nCounters\n");
    // Names are padded to 36 characters. The longest has 34, so the values line up; a longer name
    // would need a wider field.
    for (const auto& r : rows)
        std::printf("  %-36s %u\n", r.name, r.value);
}

struct PrintSink : vel::LineSink {
    void writeLine(std::string_view l) override {
        std::printf("  debug: %.*s\n", static_cast<int>(l.size()), l.data());
    }
};

// Returns 2 for main() to pass on, which keeps a wrong command line apart from the 1 used when a
// source cannot be opened.
int usage() {
    std::fprintf(
        stderr,
        "usage: veldecode FILE | --device PATH [--seconds N]  [--log-root DIR] [--debug]\n");
    return 2;
}

// Runs the front end until the source is drained (file) or stopped (device).
void run(vel::ZPanServer& server, BytePort& port, const StreamPort* file, double seconds) {
    // A steady clock, so a change of the system time does not shorten or stretch the --seconds
    // limit.
    const auto start = std::chrono::steady_clock::now();
    vel::RxCounters before = server.rxCounters();
    for (;;) {
        // Remembered so that the end of the loop can tell whether this poll brought in a byte.
        const long had = port.got();
        server.pollSerial();
        const vel::RxCounters now = server.rxCounters();
        // Comes straight after the poll, so drops are printed next to the packets of the same
        // step. The new snapshot then becomes the base, and no drop is reported twice.
        reportDrops(before, now);
        before = now;
        if (file) {
            // Tested after the poll and the report, so the results of the last byte are printed
            // before the loop ends.
            if (file->done())
                return;
            // A recording has its bytes at hand, so it is read on without a pause or a time limit.
            continue;
        }
        if (gStop)
            return;
        // A limit of 0 means none; the loop then runs until Ctrl-C.
        if (seconds > 0 &&
            std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
            return;
        // Sleeps just when the poll brought nothing. Since a read yields one byte, pausing after
        // each successful one would let a busy radio get ahead.
        if (port.got() == had)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string file, device, logRoot;
    // 0 stands for no limit. atof() also gives 0 for text that is not a number, so such a value
    // runs until Ctrl-C.
    double seconds = 0;
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value fails this test and the later ones and ends in usage(). A
        // second file name goes the same way.
        if (a == "--device" && i + 1 < argc)
            device = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--log-root" && i + 1 < argc)
            logRoot = argv[++i];
        else if (a == "--debug")
            debug = true;
        else if (!a.empty() && a[0] != '-' && file.empty())
            file = a;
        else
            return usage();
    }
    // True when both or neither are given, as exactly one source is needed.
    if (file.empty() == device.empty())
        return usage();

    // Logs the front end writes (CRC errors) go to a scratch folder unless asked.
    std::filesystem::path scratch;
    if (logRoot.empty()) {
        // The process number in the name keeps two runs at the same time out of each other's
        // folder.
        scratch = std::filesystem::temp_directory_path() /
                  vel::strf("veldecode-%d", static_cast<int>(::getpid()));
        std::filesystem::create_directories(scratch);
        logRoot = scratch.string();
    }
    // Made absolute, so the folder does not depend on the current directory later. This and the
    // log root option are set before the server is built.
    vel::setWorkFolder(std::filesystem::absolute(logRoot).string());
    vel::copyText(vel::options().logRootFolder,
                  std::filesystem::absolute(logRoot).string().c_str());
    PrintSink sink;
    if (debug) {
        vel::options().panServerDebug = 1;
        vel::setDebugSink(&sink);
        vel::setDebugOutput(true);
    }

    // Just one of these two gets filled. They own the source, and the plain pointer below refers
    // to it until main() ends.
    std::unique_ptr<StreamPort> stream;
    std::unique_ptr<vel::TComPort> com;
    vel::RadioPort* source = nullptr;
    if (!file.empty()) {
        std::string bytes;
        if (!loadStream(file, bytes))
            return 1;
        stream = std::make_unique<StreamPort>(std::move(bytes));
        source = stream.get();
    } else {
        com = std::make_unique<vel::TComPort>();
        com->setDevicePath(device);
        com->open_auto();
        // The result is judged by the state of the port after open_auto().
        if (!com->isOpen()) {
            std::fprintf(stderr, "veldecode: cannot open %s\n", device.c_str());
            return 1;
        }
        // The handler does no more than set the flag, which sig_atomic_t allows in a signal
        // handler. run() looks at it after each poll, so the counters are still printed after
        // Ctrl-C.
        std::signal(SIGINT, [](int) { gStop = 1; });
        source = com.get();
    }

    BytePort port(*source);
    vel::ZPanServer server(port);
    // The printer reads the server's receive state, so the server is built first and the links are
    // filled in afterwards. One object serves all three links.
    Printer printer(server, port);
    server.links().telemetry = &printer;
    server.links().heartbeat = &printer;
    server.links().radioConsole = &printer;
    // stream is null for a device, and that is how run() tells the two modes apart.
    run(server, port, stream.get(), seconds);

    printCounters(server.rxCounters());
    // scratch is filled just when no --log-root was given, so a folder named by the user is kept
    // and its path printed.
    if (!scratch.empty())
        std::filesystem::remove_all(scratch);
    else
        std::printf("\nLogs in %s\n", logRoot.c_str());
    return 0;
}
