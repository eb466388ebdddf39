// The site simulator, run as the program it is: its stream is repeatable for
// a seed, decodes with the codec, and carries over a pseudo-terminal into the
// radio's port, through an unplug and a replug.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "base/options.h"
#include "codec/base64.h"
#include "inverter/packet_header.h"
#include "serial/serial_test_support.h"
#include "serial/tcomport.h"

namespace {

using namespace std::chrono_literals;
using vel::test::TempDir;
using Bytes = std::vector<uint8_t>;

// Works from the running test binary's own path, so the current folder does not matter.
std::string velsimPath() {
    // The test program lives in <build>/tests, the simulator in <build>/tools.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    // The first parent_path() drops the program name and the second drops the tests folder:
    // /b/tests/t gives /b/tools/velsim.
    return (exe.parent_path().parent_path() / "tools" / "velsim").string();
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// before anything that starts the simulator. The caller supplies the closing semicolon.
#define REQUIRE_VELSIM()                                                                           \
    if (!std::filesystem::exists(velsimPath()))                                                    \
    GTEST_SKIP() << "velsim not built at " << velsimPath()

// Runs the simulator to its end and hands back the bytes it wrote to the named file in the scratch
// folder. The extra arguments go through the shell as they stand.
std::string runToFile(const TempDir& tmp, const std::string& name, const std::string& args) {
    const std::string out = tmp / name;
    const std::string cmd = velsimPath() + " --out " + out + " " + args + " > /dev/null";
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed run the caller still gets whatever readFile() finds.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return vel::test::readFile(out);
}

// The receiver's framing, restated: text lines end at CR or LF; 0x06 0x06
// opens a frame whose 0x04, 0x05 and 0x06 bytes come escaped by 0x05, a
// second unescaped 0x06 abandons it, 0x04 ends it; a 0x06 then any other
// byte is dropped with that byte.
struct Split {
    // Kept without their CR or LF; empty lines and lines of 128 characters or more are left out.
    std::vector<std::string> lines;
    std::vector<Bytes> frames; // payload and checksum
};

// Walks the stream once, byte by byte. A line or frame still open when the stream ends is dropped,
// so a cut tail is never reported.
Split split(const std::string& stream) {
    Split s;
    // 0 is text, 1 is just after a first 0x06, 2 is inside a frame.
    int state = 0;
    bool escaped = false;
    std::string line;
    Bytes frame;
    for (const char ch : stream) {
        const auto b = static_cast<uint8_t>(ch);
        if (state == 0) {
            if (b == 0x06) {
                state = 1;
                // A 0x06 in the middle of a line throws away the text gathered so far; what
                // follows starts a new line.
                line.clear();
            } else if (b == '\r' || b == '\n') {
                // The empty check makes CR LF end one line, not two: CR stores it and LF then
                // finds nothing.
                if (!line.empty() && line.size() < 128)
                    s.lines.push_back(line);
                line.clear();
            } else if (b >= 0x20) {
                // Other control bytes are skipped without ending the line.
                line.push_back(ch);
            }
        } else if (state == 1) {
            // The byte after the first 0x06 is used up here either way: 06 41 goes back to text
            // and the 41 joins no line.
            state = b == 0x06 ? 2 : 0;
            frame.clear();
            escaped = false;
        } else if (!escaped && b == 0x06) {
            // The partial frame is not stored; its bytes are cleared when the next one opens.
            state = 0;
        } else if (!escaped && b == 0x04) {
            s.frames.push_back(frame);
            state = 0;
        } else if (!escaped && b == 0x05) {
            // The escape byte itself is not kept and the next byte is taken literally, so 05 04
            // adds 04 to the frame instead of ending it.
            escaped = true;
        } else {
            escaped = false;
            frame.push_back(b);
        }
    }
    return s;
}

// Lowest byte first: 00 9A C6 34 gives 0x34C69A00. The casts come before the shifts so the top
// byte is never shifted into the sign of an int.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Line {
    std::string kind; // "WS=" / "WZ="
    bool crcOk = false;
    Bytes payload;
    // What follows ",S=", or empty when the line has no such part.
    std::string serialSuffix;
};

// Takes a line apart as kind, base64 text, two hex digits of CRC and an optional ",S=" tail. The
// text needs at least three characters, since substr(3) throws on a shorter one.
Line decode(const std::string& text) {
    Line l;
    l.kind = text.substr(0, 3);
    std::string body = text.substr(3);
    const size_t s = body.find(",S=");
    if (s != std::string::npos) {
        l.serialSuffix = body.substr(s + 3);
        // The tail has to go before the CRC digits are looked for, because they are the last two
        // characters of what remains.
        body.resize(s);
    }
    if (body.size() < 2)
        return l;
    // With the body AAAA5F the base64 text is AAAA and the CRC digits are 5F.
    const std::string b64 = body.substr(0, body.size() - 2);
    const uint8_t rx = vel::hexPairToByte(body[body.size() - 2], body.back());
    // The CRC covers the base64 characters, not the decoded bytes, and leaves out the kind and the
    // tail.
    l.crcOk = rx == vel::crc8(b64.data(), static_cast<int16_t>(b64.size()));
    vel::TBase64 codec;
    codec.decode(b64.c_str());
    // Filled even when the CRC is wrong, so callers look at crcOk before they trust the payload.
    l.payload.assign(codec.bytes, codec.bytes + codec.size);
    return l;
}

// One row of the simulator's CSV log, fields in column order.
struct LogRow {
    double t;
    uint32_t serial;
    std::string kind;
    int power;
    double lifetime;
    double implied;
    int delivered;
};

// The header is compared in full, so a changed column order fails here rather than giving shifted
// values.
std::vector<LogRow> readLog(const std::string& path) {
    std::vector<LogRow> rows;
    std::istringstream in(vel::test::readFile(path));
    std::string header, row;
    std::getline(in, header);
    EXPECT_EQ(header, "t,serial,kind,power_w,lifetime_wh,implied_wh,delivered");
    while (std::getline(in, row)) {
        // Zeroed first, because a row that does not parse is still added after its failure is
        // noted.
        LogRow r{};
        char kind[8] = {};
        // %7[^,] stops at the comma and takes at most 7 characters, which leaves room in kind for
        // the closing zero.
        EXPECT_EQ(std::sscanf(row.c_str(), "%lf,%u,%7[^,],%d,%lf,%lf,%d", &r.t, &r.serial, kind,
                              &r.power, &r.lifetime, &r.implied, &r.delivered),
                  7)
            << row;
        r.kind = kind;
        rows.push_back(r);
    }
    return rows;
}

TEST(Velsim, SameSeedSameBytes) {
    REQUIRE_VELSIM();
    TempDir tmp;
    const std::string args = "--seed 7 --duration 60 --interval 2.5 --noise 0.2 --crc-errors 0.1";
    const std::string a = runToFile(tmp, "a.bin", args);
    const std::string b = runToFile(tmp, "b.bin", args);
    // Guards the comparison below: two empty files would be equal too.
    EXPECT_GT(a.size(), 10000u);
    EXPECT_TRUE(a == b) << "same seed and options, same bytes";
    EXPECT_FALSE(a == runToFile(tmp, "c.bin",
                                "--seed 8 --duration 60 --interval 2.5 --noise 0.2 "
                                "--crc-errors 0.1"));
}

// Ten inverters split into three kinds of traffic: 3 ZNet, 2 bootloader and the remaining 5 as WS=
// lines. The counts below follow from that.
TEST(Velsim, StreamDecodesWithTheCodec) {
    REQUIRE_VELSIM();
    TempDir tmp;
    const std::string stream = runToFile(
        tmp, "s.bin",
        "--seed 11 --inverters 10 --znet 3 --bootloader 2 --duration 30 --log " + (tmp / "s.csv"));
    const Split s = split(stream);

    std::set<uint32_t> wsSerials, heartbeatSerials;
    std::string coordinator;
    for (const auto& text : s.lines) {
        const Line l = decode(text);
        ASSERT_TRUE(l.crcOk) << text;
        if (l.kind == "WS=") {
            ASSERT_EQ(l.payload.size(), 42u) << text;
            const auto h = vel::PacketHeader::parse(l.payload.data());
            EXPECT_GE(h.serial, 100000000u);
            EXPECT_LE(h.serial, 2100000000u);
            EXPECT_EQ(h.umac, 0x34C69A00u);
            EXPECT_EQ(h.cmd, '0');
            EXPECT_LE(h.acPower, 260);
            EXPECT_NEAR(h.acVolt, 240, 3);
            EXPECT_EQ(h.acFreq, 60);
            EXPECT_LT(h.lifeW, 1000);
            EXPECT_GE(h.rssi, 154);
            wsSerials.insert(h.serial);
        } else {
            ASSERT_EQ(l.kind, "WZ=") << text;
            ASSERT_GE(l.payload.size(), 29u);
            EXPECT_EQ(l.payload[28], 'H');
            EXPECT_EQ(le32(&l.payload[24]), 0x34C69A00u);
            const uint32_t node = le32(&l.payload[20]);
            // Only the coordinator's heartbeat carries the tail, and it must name the same node as
            // the payload. The others are counted as inverters.
            if (!l.serialSuffix.empty()) {
                coordinator = l.serialSuffix;
                EXPECT_EQ(std::to_string(node), l.serialSuffix)
                    << "the coordinator's own heartbeat";
            } else {
                heartbeatSerials.insert(node);
            }
        }
    }
    EXPECT_EQ(wsSerials.size(), 5u);
    // All ten send heartbeats, whichever way they report.
    EXPECT_EQ(heartbeatSerials.size(), 10u);
    EXPECT_FALSE(coordinator.empty());

    std::map<uint8_t, std::set<uint32_t>> frameSerials;
    for (const Bytes& f : s.frames) {
        // Payload and checksum together add up to 0 modulo 256: 01 02 with checksum FD makes 256,
        // which wraps to 0.
        uint8_t sum = 0;
        for (uint8_t b : f)
            sum = static_cast<uint8_t>(sum + b);
        EXPECT_EQ(sum, 0) << "checksum";
        const Bytes p(f.begin(), f.end() - 1);
        ASSERT_GE(p.size(), 18u);
        EXPECT_FALSE(p[0] == '0' && p[1] == '1') << "never read as the newer layout";
        EXPECT_EQ(le32(&p[4]), 0x34C69A00u);
        frameSerials[p[14]].insert(le32(&p[0]));
        if (p[14] == 26) {
            // 82 is the 18 bytes before the data plus the 64 that p[17] states.
            ASSERT_EQ(p.size(), 82u);
            EXPECT_EQ(p[17], 64);
            EXPECT_NEAR(p[18 + 18] | p[18 + 19] << 8, 240, 3) << "AC volts";
            // Low byte first and in tenths: 58 02 is 600.
            EXPECT_EQ(p[18 + 34] | p[18 + 35] << 8, 600) << "60.0 Hz";
        } else {
            ASSERT_EQ(p[14], 52);
            ASSERT_EQ(p.size(), 22u);
        }
    }
    EXPECT_EQ(frameSerials[26].size(), 3u);
    EXPECT_EQ(frameSerials[52].size(), 2u);

    // The log books the energy each report implies, power held until the next.
    std::map<uint32_t, LogRow> last;
    size_t rows = 0;
    for (const LogRow& r : readLog(tmp / "s.csv")) {
        ++rows;
        EXPECT_EQ(r.delivered, 1);
        auto it = last.find(r.serial);
        if (it == last.end()) {
            // Nothing comes before the first report, so no power has been held yet.
            EXPECT_EQ(r.implied, 0.0);
        } else {
            const LogRow& p = it->second;
            // For example 180 W held for 10 s is 180 * 10 / 3600 = 0.5 Wh.
            const double wh = p.power * (r.t - p.t) / 3600.0;
            EXPECT_NEAR(r.implied - p.implied, wh, 1e-3);
            EXPECT_NEAR(r.lifetime - p.lifetime, wh, 1.0);
        }
        last[r.serial] = r;
    }
    EXPECT_EQ(last.size(), 10u);
    // Each frame and each WS= line has one row in the log; heartbeats have none.
    EXPECT_EQ(
        rows, s.frames.size() + [&] {
            size_t n = 0;
            for (const auto& text : s.lines)
                n += text.compare(0, 3, "WS=") == 0;
            return n;
        }());
}

TEST(Velsim, FaultsNeverSpoilTheLinesAround) {
    REQUIRE_VELSIM();
    TempDir tmp;
    const std::string stream =
        runToFile(tmp, "f.bin",
                  "--seed 5 --duration 120 --noise 1 --crc-errors 0.3 --log " + (tmp / "f.csv"));
    const Split s = split(stream);
    size_t goodWs = 0, badCrc = 0;
    for (const auto& text : s.lines) {
        // Noise can leave text of its own between the lines, which is not counted as a broken
        // line.
        if (text.compare(0, 3, "WS=") != 0 && text.compare(0, 3, "WZ=") != 0)
            continue;
        const Line l = decode(text);
        if (l.crcOk && l.kind == "WS=" && l.payload.size() == 42)
            ++goodWs;
        badCrc += !l.crcOk;
    }
    size_t deliveredWs = 0, sentWs = 0;
    for (const LogRow& r : readLog(tmp / "f.csv")) {
        if (r.kind == "WS") {
            ++sentWs;
            deliveredWs += r.delivered;
        }
    }
    EXPECT_EQ(goodWs, deliveredWs) << "every line logged as delivered arrives whole";
    // With 0.3 asked for, a fifth leaves room for chance.
    EXPECT_GT(badCrc, sentWs / 5);
    EXPECT_LT(deliveredWs, sentWs);
    size_t goodFrames = 0;
    for (const Bytes& f : s.frames) {
        uint8_t sum = 0;
        for (uint8_t b : f)
            sum = static_cast<uint8_t>(sum + b);
        goodFrames += sum == 0;
    }
    EXPECT_EQ(goodFrames, s.frames.size()) << "noise never ends in a frame the receiver would take";
}

TEST(Velsim, RadioPortFollowsThePseudoTerminalThroughUnplugAndReplug) {
    REQUIRE_VELSIM();
    TempDir tmp;
    vel::ScopedOptions opts;
    vel::copyText(opts.get().logRootFolder, (tmp / "log").c_str());
    const std::string link = tmp / "radio";
    // The simulator is set to run 3.5 s, longer than the 3 s the loop below may take, so it should
    // not end first.
    const std::string cmd = velsimPath() +
                            " --seed 3 --inverters 8 --interval 0.1 --heartbeat 0.5" +
                            " --duration 3.5 --unplug-after 1 --replug-after 0.4 --link " + link;
    FILE* sim = ::popen(cmd.c_str(), "r");
    ASSERT_NE(sim, nullptr);
    char first[256] = {};
    // Blocks until the simulator prints its terminal's path, so the port is not tried before that.
    ASSERT_NE(std::fgets(first, sizeof first, sim), nullptr);
    EXPECT_EQ(std::string(first).rfind("/dev/pts/", 0), 0u) << first;

    vel::TComPort port{vel::platform::SerialPortDirectory(tmp / "sys", tmp / "dev", tmp / "lock")};
    port.setDevicePath(link);
    std::string received;
    int opens = 0;
    bool sawClosed = false;
    const auto start = std::chrono::steady_clock::now();
    auto nextCheck = start;
    // Ends early once the port has opened twice and enough bytes have come in.
    while (std::chrono::steady_clock::now() - start < 3s &&
           !(opens == 2 && received.size() > 2000)) {
        if (std::chrono::steady_clock::now() >= nextCheck) {
            opens += port.open_auto();
            // Counts only a closed port after the first open, not the wait before it.
            if (!port.isOpen() && opens == 1)
                sawClosed = true;
            nextCheck += 100ms; // the once-a-second check, ten times faster
        }
        uint8_t buf[64];
        const int n = port.read(buf, sizeof buf);
        if (n > 0)
            received.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
        else
            std::this_thread::sleep_for(1ms);
    }
    // The port is let go first, as pclose() waits for the simulator to exit.
    port.close();
    ::pclose(sim);

    EXPECT_EQ(opens, 2) << "opened, and opened again after the replug";
    EXPECT_TRUE(sawClosed) << "closed while unplugged";
    const Split s = split(received);
    size_t ok = 0;
    for (const auto& text : s.lines)
        ok += decode(text).crcOk;
    EXPECT_GT(ok, 20u);
    EXPECT_GE(ok + 2, s.lines.size()) << "at most the lines cut by the unplug are broken";
}

} // namespace
