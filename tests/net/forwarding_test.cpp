// Forwarding of accepted radio lines: the exact 60-character lines each mode
// makes of telemetry, a non-telemetry reply and a heartbeat (worked out by
// hand from the record layout and restated here), the filter lists, the
// forward log, and which destinations are ever connected to.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/options.h"
#include "net/forward_list.h"
#include "net/forwarder.h"
#include "net/gateway_format.h"
#include "support/files.h"
#include "support/scratch_logs.h"

namespace vel {
namespace {

// Inverter 110076862, telemetry (byte 19 '0'), byte 22 = 0x80, bytes 8-12
// 00 00 41 42 21: a 39-byte record.
const std::string kTelemetry = "WS=vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA";
// The same with command 'R' (a VID read reply).
const std::string kReply = "WS=vqOPBgCaxjQAAEFCIQEAAAACFFIDiIAANwAxA3o7APAYApoADgAA";
// A 30-byte heartbeat for node 110076862: EUI 01..08, bytes 8..19 = 0x18..0x23,
// the node's serial at 20..23 (byte 22 = 0x8f), upper MAC, 'H', 7.
const std::string kHeartbeat = "WZ=AQIDBAUGBwgYGRobHB0eHyAhIiO-o48GAJrGNEgH";

// An engine that records what the forwarder asks of it and touches no network. Tests set the
// public flags to choose its state and read back the opened addresses, the call counts and the
// bytes sent.
class FakeEngine : public ForwardEngine {
  public:
    bool isActive = false;
    // Left true, an engine counts as connected from the moment it is active, so no test has to
    // wait for a connection.
    bool isConnected = true;
    std::vector<std::string> opened; // "address:port"
    int closes = 0;
    int secProcs = 0;
    std::string sent;
    // Any value other than 0 is returned by send as it is, and the data is then not recorded.
    int refuse = 0; // send result

    bool active() const override { return isActive; }
    bool outbound() const override { return isActive; }
    bool connected() const override { return isActive && isConnected; }
    int openEst(const std::string& address, uint16_t port, int maxPacket) override {
        // Checked on each opening: the forwarder has to ask for packets of at most 128 bytes, the
        // same bound that send checks.
        EXPECT_EQ(maxPacket, 128);
        opened.push_back(address + ":" + std::to_string(port));
        // An opened engine reports itself active, so the next pass must not open it again.
        isActive = true;
        return 0;
    }
    void close() override {
        ++closes;
        isActive = false;
    }
    void secProc() override { ++secProcs; }
    int send(const uint8_t* data, int length) override {
        EXPECT_LE(length, 128);
        if (refuse)
            return refuse;
        // Data is appended, so several lines run together unless a test clears the string in
        // between.
        sent.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return 0;
    }
    // The active text is fixed and does not follow the address opened; log and status checks that
    // expect it show that the engine's text is passed on.
    std::string connText() override { return isActive ? "127.000.000.001:5042" : "<Empty>"; }
};

// Forwarding with fake engines that are already active, so forwardPacket can send without a pass
// that opens connections first. All destinations start switched off, and a test turns on those it
// needs.
class Forwarding : public ::testing::Test {
  protected:
    Forwarding() : logs(opts.get(), "fwd_") {
        std::filesystem::create_directories(logs.folder() / "logs");
        // Engines of switched-off destinations are active too, so a line that stays away from them
        // was held back by the option and not by the engine.
        for (auto& e : engines)
            e.isActive = true;
        for (auto& f : opts.get().fwd)
            f.active = 0;
    }

    // Switches on destination n, counted from 1 while the options array counts from 0. The mode
    // chooses how the line is rewritten, and a filter of 1 restricts it to the serials in the
    // destination's list file.
    void destination(int n, int mode, int filter = 0) {
        Options::Forward& f = opts.get().fwd[n - 1];
        f.active = 1;
        f.mode = static_cast<Number>(mode);
        f.filter = static_cast<Number>(filter);
    }
    std::string log() const {
        return test::readFile(logs.folder() / "logs" / "Log" / "USB" / "TCP-FWD.LOG");
    }

    // The options come first because the scratch log folder is set up on them, and the engines
    // come before the forwarder that holds pointers to them.
    ScopedOptions opts;
    test::ScratchLogs logs;
    std::array<FakeEngine, 4> engines;
    Forwarder fwd{{&engines[0], &engines[1], &engines[2], &engines[3]}};
};

TEST_F(Forwarding, EachModeSendsTheExactLine) {
    struct Case {
        const char* name;
        const std::string& line;
        std::string mode0; // "" = not sent
        std::string mode1;
    };
    const Case cases[] = {
        // Mode 0 zeroes bytes 8-10, 12 and 39-41 and clears bits 5-7 of byte
        // 22 (0x80 -> 0x00: "iIAA" -> "iAAA"); mode 1 keeps byte 22.
        {"telemetry", kTelemetry, "WS=vqOPBgCaxjQAAABCAAEAAAACFDADiAAANwAxA3o7APAYApoADgAAAAAA\r",
         "WS=vqOPBgCaxjQAAABCAAEAAAACFDADiIAANwAxA3o7APAYApoADgAAAAAA\r"},
        {"reply", kReply, "", "WS=vqOPBgCaxjQAAABCAAEAAAACFFIDiIAANwAxA3o7APAYApoADgAAAAAA\r"},
        // A heartbeat keeps its node serial (byte 22 = 0x8f) in mode 0;
        // mode 1 zeroes bytes 8-10 and 12 as for every packet.
        {"heartbeat", kHeartbeat, "WZ=AQIDBAUGBwgYGRobHB0eHyAhIiO-o48GAJrGNEgHAAAAAAAAAAAAAAAA\r",
         "WZ=AQIDBAUGBwgAAAAbAB0eHyAhIiO-o48GAJrGNEgHAAAAAAAAAAAAAAAA\r"},
    };
    destination(1, 0);
    destination(2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engines append what they are sent, so the previous case must be cleared for an exact
        // comparison.
        engines[0].sent.clear();
        engines[1].sent.clear();
        fwd.forwardPacket(c.line);
        EXPECT_EQ(engines[0].sent, c.mode0);
        EXPECT_EQ(engines[1].sent, c.mode1);
        // An empty expectation means that mode 0 drops the line, and then there is no length to
        // check.
        if (!c.mode0.empty()) {
            EXPECT_EQ(c.mode0.size(), 60u);
        }
        EXPECT_EQ(c.mode1.size(), 60u);
    }
    // Destination 3 was never switched on, although its engine is active.
    EXPECT_EQ(engines[2].sent, "");
    // Of the three lines only the reply is not telemetry, and only the mode 0 destination refuses
    // it. The heartbeat is not counted.
    EXPECT_EQ(fwd.counters().notTelemetry[0], 1u);
}

TEST_F(Forwarding, NonTelemetryIsLoggedForTheEmulatingDestination) {
    // Both options are set because the checks below look for forward log entries and for the HEX
    // dump of the record.
    opts.get().tcpLogFwd = 1;
    opts.get().fwdHexDump = 1;
    destination(1, 0);
    destination(2, 1);
    fwd.forwardPacket(kReply);
    EXPECT_EQ(engines[0].sent, "");
    EXPECT_FALSE(engines[1].sent.empty());
    const std::string text = log();
    // The serial is the record's first four bytes with the lowest first: be a3 8f 06 is
    // 0x068FA3BE, which is 110076862.
    EXPECT_NE(text.find("Fwd 1 ignoring [Not telem data] Serial 110076862\r\n"), std::string::npos)
        << text;
    // Destination 1 did not format it: the log shows the line's base64 text,
    // then the record's bytes.
    EXPECT_NE(text.find("\r\n" + kReply.substr(3) + "\r\nHEX=[be 0] [a3 1] [8f 2] [06 3] "),
              std::string::npos)
        << text;
    // Destination 2 did send the reply, so its entry carries the connection text of its engine.
    EXPECT_NE(text.find("Fwd-2 127.000.000.001:5042:5041\r\n"), std::string::npos) << text;
}

TEST_F(Forwarding, AnUndecodableLineIsForwardedNowhereAndCounted) {
    destination(1, 1);
    destination(2, 0);
    // The character @ is not in the base64 alphabet, and the second line has nothing after its
    // prefix; both end as empty records.
    fwd.forwardPacket("WS=@@@@");
    fwd.forwardPacket("WZ=");
    EXPECT_EQ(engines[0].sent, "");
    EXPECT_EQ(engines[1].sent, "");
    // Counted once per line and not per destination: two lines with two destinations switched on
    // give 2, not 4.
    EXPECT_EQ(fwd.counters().emptyRecords, 2u);
}

TEST_F(Forwarding, FilterPassesOnlyListedSerials) {
    // The number in the file name is that of the destination. The entry 999 is too small to be
    // taken as a serial, so the list holds one.
    test::writeFile(logs.folder() / "logs" / "tcpfwd1.txt", "110076862\r\n999\r\n");
    destination(1, 1, 1);
    destination(2, 1, 1); // no file: sends nothing
    fwd.forwardPacket(kTelemetry);
    fwd.forwardPacket("WS=AQAAAAAAAAAAAAAAAAAAAAAAMAAA"); // serial 1
    EXPECT_EQ(engines[0].sent.size(), 60u);
    EXPECT_EQ(engines[1].sent, "");
    // Destination 1 filters out serial 1 alone. Destination 2 has no list file, so both lines are
    // filtered and the count is 2.
    EXPECT_EQ(fwd.counters().filtered[0], 1u);
    EXPECT_EQ(fwd.counters().filtered[1], 2u);
}

TEST_F(Forwarding, NotConnectedDropsWithoutQueueing) {
    destination(1, 1);
    // The refused line is counted as refused and not as sent.
    engines[0].refuse = 2;
    fwd.forwardPacket(kTelemetry);
    EXPECT_EQ(fwd.counters().refusedByEngine[0], 1u);
    EXPECT_EQ(fwd.counters().sent[0], 0u);
}

// Digits are gathered until a line end, and characters such as dashes and blanks in between are
// skipped, so "1234-5678" gives 12345678. Values up to 10000000 are dropped. Of twenty nines
// sixteen are kept, which still exceeds 32 bits and so gives 4294967295.
TEST(ForwardList, TokenRules) {
    ScopedOptions opts;
    test::ScratchLogs logs(opts.get(), "fwdlist_");
    std::filesystem::create_directories(logs.folder() / "logs");
    struct Case {
        const char* name;
        std::string file;
        std::vector<uint32_t> serials;
    };
    const Case cases[] = {
        {"dash inside a number", "1234-5678\r\n", {12345678}},
        {"leading zero is still decimal", "0123456789\r\n0110076862\r\n", {123456789, 110076862}},
        {"small numbers are not serials", "999\r\n10000000\r\n10000001\r\n", {10000001}},
        {"duplicates stay", "110076862\r\n110076862\r\n", {110076862, 110076862}},
        {"last token without a line end", "110076862\r\n110076999", {110076862, 110076999}},
        {"blanks do not split", "110 076 862\n", {110076862}},
        {"16 digits at most, then the top value", "99999999999999999999\r\n", {4294967295u}},
        {"empty lines", "\r\n\r\n\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(logs.folder() / "logs" / "tcpfwd3.txt", c.file);
        // A list reads its file once, so each case needs a new list to see the file just written.
        // The 3 selects tcpfwd3.txt.
        TForwardList list(3);
        list.read();
        std::vector<uint32_t> got;
        for (const TForwardItem& i : list.items())
            got.push_back(i.serial);
        // Order and duplicates count in this comparison: the list is neither sorted nor thinned
        // out.
        EXPECT_EQ(got, c.serials);
        EXPECT_EQ(list.reads(), 1u);
    }
}

TEST(ForwardList, MissingFileIsTriedAgainAtEachLookup) {
    ScopedOptions opts;
    test::ScratchLogs logs(opts.get(), "fwdlist_");
    std::filesystem::create_directories(logs.folder() / "logs");
    TForwardList list(2);
    EXPECT_EQ(list.find(110076862), nullptr);
    // A lookup without a file does not count as a read, which leaves the list free to try again.
    EXPECT_EQ(list.reads(), 0u);
    test::writeFile(logs.folder() / "logs" / "tcpfwd2.txt", "110076862\r\n");
    ASSERT_NE(list.find(110076862), nullptr);
    EXPECT_EQ(list.reads(), 1u);
    // Read once per run: a later change is not seen.
    test::writeFile(logs.folder() / "logs" / "tcpfwd2.txt", "110076999\r\n");
    EXPECT_EQ(list.find(110076999), nullptr);
}

// ---- Which destinations are connected to --------------------------------

class Destinations : public Forwarding {
  protected:
    Destinations() {
        // The base class has made the engines active; here they start closed, so a pass has to
        // decide whether to open them.
        for (auto& e : engines)
            e.isActive = false;
        opts.get().listenPort1 = 5041;
        // Replaces the listing of the machine's addresses with a fixed one, so the results do not
        // depend on the host. The counter shows how often the forwarder asks.
        fwd.setLocalAddresses([this] {
            ++listings;
            return std::vector<uint32_t>{0x0A090807u}; // 10.9.8.7
        });
    }
    int listings = 0;
    // Sets the destination's address, port and switch, and leaves its mode and filter as they are.
    // Nothing happens until the next secondPass.
    void set(int n, const char* ip, Number port, Number active = 1) {
        Options::Forward& f = opts.get().fwd[n - 1];
        copyText(f.ip, ip);
        f.port = port;
        f.active = active;
    }
};

TEST_F(Destinations, RefusedAddressesAreNeverConnectedTo) {
    struct Case {
        const char* ip;
        Number port;
        const char* why;
    };
    const Case cases[] = {
        {"0.10.20.30", 5042, "not a host address"},
        {"255.255.255.255", 5042, "broadcast address"},
        {"224.0.0.5", 5042, "multicast address"},
        {"239.255.255.250", 5042, "multicast address"},
        {"127.0.0.1", 5041, "VEL's own listening port"},
        {"127.0.0.2", 5041, "VEL's own listening port"},
        {"10.9.8.7", 5041, "VEL's own listening port"},
        {"gateway.example", 5042, "not an IPv4 address"},
        {"127.0.0.1", 70000, "not a TCP port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        set(1, c.ip, c.port);
        fwd.secondPass();
        // A second pass shows that a refusal lasts and does not merely put off the opening.
        fwd.secondPass();
        EXPECT_TRUE(engines[0].opened.empty());
        EXPECT_EQ(fwd.statusText(1), std::string("[Refused: ") + c.why + "]");
    }
    // The same machine on another port, or another machine on VEL's port, is fine.
    set(1, "127.0.0.1", 5042);
    set(2, "10.9.8.6", 5041);
    // The refused cases have used the listing as well, so the count starts again here.
    listings = 0;
    // Only destination 2 is at port 5041, so one listing is needed to tell its address from the
    // machine's own.
    fwd.secondPass();
    EXPECT_EQ(listings, 1) << "the own addresses are listed once a pass";
    set(2, "10.9.8.6", 5042);
    fwd.secondPass();
    EXPECT_EQ(listings, 1) << "nor at all while no destination is at the listening port";
    EXPECT_EQ(engines[0].opened, std::vector<std::string>{"127.0.0.1:5042"});
    // The engine was already running when the port changed to 5042, so there is no second opening.
    EXPECT_EQ(engines[1].opened, std::vector<std::string>{"10.9.8.6:5041"});
    EXPECT_EQ(fwd.statusText(1), "[127.000.000.001:5042]");
}

TEST_F(Destinations, SwitchingOffClosesAndShortAddressesCountAsNone) {
    set(1, "127.0.0.1", 5042);
    set(3, "0.0.0.0", 5041); // the shipped default of destination 3
    set(4, "1.2.3.4", 5042); // seven characters: no address
    fwd.secondPass();
    // Of the three addresses set, only the first one leads to an opening.
    EXPECT_EQ(engines[0].opened.size(), 1u);
    EXPECT_TRUE(engines[2].opened.empty());
    EXPECT_TRUE(engines[3].opened.empty());
    // An address that is too short shows as idle and not as refused, as if none had been entered.
    EXPECT_EQ(fwd.statusText(3), "[Idle]");
    // Running: only its second work; a new address waits for a restart.
    set(1, "127.0.0.3", 5042);
    fwd.secondPass();
    EXPECT_EQ(engines[0].opened.size(), 1u);
    // One call from each pass: the pass that opens the connection also does the engine's second
    // work.
    EXPECT_EQ(engines[0].secProcs, 2);
    set(1, "127.0.0.3", 5042, 0);
    fwd.secondPass();
    // The switch is followed on a running engine, unlike the changed address before it.
    EXPECT_EQ(engines[0].closes, 1);
    set(1, "127.0.0.3", 5042, 1);
    fwd.secondPass();
    // Off and on again is what brings the new address into use, because the address is read at the
    // opening.
    EXPECT_EQ(engines[0].opened.back(), "127.0.0.3:5042");
}

} // namespace
} // namespace vel
