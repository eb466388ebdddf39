// The remote tools against the simulator's radios on a pseudo-terminal,
// through the PAN server: the flash read back with lost frames, lost answers
// and a lost end gives the radio's flash exactly, or says it is incomplete;
// version and interval reads come back and show.
#include <gtest/gtest.h>

#include "base/options.h"
#include "consoles/clone_tools.h"
#include "consoles/radio_remote_tools.h"
#include "pan/pan_links.h"
#include "pan/zpanserver.h"
#include "support/files.h"
#include "support/remote_fixture.h"
#include "support/scratch_logs.h"
#include "support/velsim_process.h"

namespace vel {
namespace {

using namespace std::chrono_literals;

// Both remote tools aim at this address, and Console::znetPacket drops ping replies from any
// other, so it has to be the address of the radio the simulator plays.
constexpr uint64_t kRadio = 0x34C69A0006AFA1BEull;

// Steady clock, so a change of the system time cannot stretch or cut a wait. Only the difference
// between two readings means anything.
uint64_t ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// What the radio console hands the tools, without its window.
class Console : public RadioConsoleLink {
  public:
    explicit Console(RadioPort& port)
        : server(port), sender(server), tools(sender, view),
          clone(sender, [this](std::string_view t) { cloneLines.emplace_back(t); }) {
        // From here on the server hands radio frames to this object while pollSerial runs. The
        // destructor takes the pointer back before the server member is destroyed.
        server.links().radioConsole = this;
        tools.addresses.target = kRadio;
        clone.setTarget(kRadio);
    }
    ~Console() override { server.links().radioConsole = nullptr; }

    void bootloaderText(int, std::string_view) override {}
    void atReply(std::string_view) override {}
    void blReply(std::string_view) override {}
    void eblText(std::string_view) override {}
    void diagnosticText(std::string_view) override {}
    void setFirmwareVersionText(std::string_view) override {}
    bool waitingForBootloaderOutput() const override { return false; }
    // Sorts replies by command byte: 44 goes to the flash read-back, 27 to the ping display and
    // then only from the target. Other commands, and payloads that do not parse, are dropped. The
    // time passed on is the one runUntil took just before polling.
    void znetPacket(const uint8_t* payload, int length) override {
        const auto p = ZNetPacket::parse(payload, length);
        if (!p)
            return;
        if (p->cm1 == 44)
            clone.flashReply(*p, now);
        else if (p->cm1 == 27 && p->eui == tools.addresses.target)
            tools.pingReply(*p);
    }
    void em250VidPacket(const uint8_t* payload, int length) override {
        tools.vidPacket(payload, length);
    }

    // Polls until done() or the deadline; the tools' second ticks included.
    template <typename Done> bool runUntil(Done done, uint64_t limitMs) {
        const uint64_t start = ms();
        uint64_t nextSecond = start + 1000;
        // done() is asked before the deadline is, so a condition met during the last poll still
        // counts, and one already true returns without polling.
        while (!done()) {
            now = ms();
            if (now - start > limitMs)
                return false;
            server.pollSerial();
            // One tick a pass, with nextSecond moved on by 1000 and not reset from now, so a stall
            // is made up for. If a pass comes 3500 ms after the start with no tick yet, it and the
            // next two tick for 1000, 2000 and 3000.
            if (now >= nextSecond) {
                nextSecond += 1000;
                tools.secondTick();
                clone.tick(now);
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool cloneSaid(std::string_view part) const {
        for (const auto& l : cloneLines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    ZPanServer server;
    PanRemoteSender sender;
    test::RecordingRemoteView view;
    RadioRemoteTools tools;
    CloneTools clone;
    std::vector<std::string> cloneLines;
    uint64_t now = 0;
};

class RadioVelsimTest : public ::testing::Test {
  protected:
    void startSim(const std::vector<std::string>& faults) {
        std::vector<std::string> args = {test::velsimPath(),
                                         "--seed",
                                         "1",
                                         "--inverters",
                                         "1",
                                         "--znet",
                                         "0",
                                         "--interval",
                                         "600",
                                         "--heartbeat",
                                         "600",
                                         "--duration",
                                         "300",
                                         "--radio-vids",
                                         "1",
                                         "--radio-flash",
                                         flashPath()};
        for (const auto& f : faults) {
            args.emplace_back("--radio-fault");
            args.emplace_back(f);
        }
        sim = std::make_unique<test::Simulator>(args);
        // The simulator gives the path of its pseudo-terminal as its first line, so this has to be
        // read before the device can be opened. The rfind at position 0 is a test for the prefix.
        const std::string pty = sim->firstLine();
        ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;
        ASSERT_EQ(device.open(pty), 0);
        ASSERT_TRUE(device.configure(115200));
    }
    std::string flashPath() const { return (logs.folder() / "flash.bin").string(); }
    std::filesystem::path binPath() const {
        return logs.folder() / "logs" / "Log" / "EM250" / "EM250-DOW.BIN";
    }
    void TearDown() override { device.close(); }

    // Starts the clone tools' flash read-back and runs until it has ended.
    static bool downloadEnds(Console& console) {
        console.clone.download();
        const FlashDownload& d = console.clone.flashDownload();
        // The download is Idle both before it starts and after it ends, so Idle counts as the end
        // only once another state has been seen. True means ended, not succeeded; lastWritten()
        // tells that.
        bool started = false;
        return console.runUntil(
            [&] {
                started = started || d.state() != FlashDownload::State::Idle;
                return started && d.state() == FlashDownload::State::Idle;
            },
            90000);
    }

    test::ScratchLogs logs{options(), "radiosim_"};
    std::unique_ptr<test::Simulator> sim;
    platform::SerialDevice device;
};

TEST_F(RadioVelsimTest, FlashReadBackThroughLostFramesAndALostEnd) {
    if (!std::filesystem::exists(test::velsimPath()))
        GTEST_SKIP() << "velsim not built";
    startSim({"flash-lose=170", "flash-lose-every=37", "flash-lose-answers=1", "flash-lose-end"});
    test::DevicePort port(device);
    Console console(port);
    EXPECT_TRUE(downloadEnds(console)) << "the download hung";
    const FlashDownload& d = console.clone.flashDownload();
    // 170 * 32 = 5440 = 0x1540: the printed address advances by 32 for each block.
    EXPECT_TRUE(console.cloneSaid("** RETRY ** Addr=0x1540")); // block 170
    EXPECT_TRUE(console.cloneSaid("did not report the end"));
    std::string story;
    for (const auto& l : console.cloneLines)
        if (l.rfind("EMXX Flash download: 0x", 0) != 0)
            story += l + "\n";
    // Stops the test when no image was written, since the comparisons below would have nothing to
    // read.
    ASSERT_TRUE(d.lastWritten()) << story;
    const std::string bin = test::readFile(binPath());
    EXPECT_EQ(bin.size(), 131072u);
    // Compared as a bool so that a mismatch prints one sentence and not two 128 KiB images.
    EXPECT_TRUE(bin == test::readFile(flashPath())) << "the image differs from the radio's flash";
}

TEST_F(RadioVelsimTest, AnUnansweredGapEndsInAnIncompleteDownload) {
    if (!std::filesystem::exists(test::velsimPath()))
        GTEST_SKIP() << "velsim not built";
    startSim({"flash-lose=170", "flash-deaf"});
    test::DevicePort port(device);
    Console console(port);
    // Giving up also has to bring the state back to Idle within the 90 s; a download that waited
    // forever for block 170 would fail here.
    EXPECT_TRUE(downloadEnds(console));
    const FlashDownload& d = console.clone.flashDownload();
    EXPECT_FALSE(d.lastWritten());
    // Block 170 at least; a loaded machine may lose more on the way.
    EXPECT_TRUE(console.cloneSaid("*** EMXX flash download incomplete: "));
    EXPECT_TRUE(console.cloneSaid("of 1888 blocks missing"));
    EXPECT_FALSE(std::filesystem::exists(binPath()));
}

TEST_F(RadioVelsimTest, VersionIntervalAndPingComeBack) {
    if (!std::filesystem::exists(test::velsimPath()))
        GTEST_SKIP() << "velsim not built";
    startSim({});
    test::DevicePort port(device);
    Console console(port);
    console.tools.queryEm250Firmware();
    EXPECT_TRUE(console.runUntil([&] { return !console.view.em250Text.empty(); }, 20000));
    EXPECT_EQ(console.view.em250Text, "V 1.15");
    // Needs no wait of its own because the signal comes with the same reply as the version text.
    EXPECT_EQ(console.view.rssiValue, 75) << "the target's version reply shows its signal";

    // 120 differs from the 600 that startSim passes as --interval, so reading it back shows the
    // written value. The wait below ends as soon as intervalEdit has text, so it relies on the
    // write leaving that field blank.
    EXPECT_TRUE(console.tools.writeReportInterval("120"));
    console.tools.readReportInterval();
    EXPECT_TRUE(console.runUntil([&] { return !console.view.intervalEdit.empty(); }, 20000));
    EXPECT_EQ(console.view.intervalEdit, "120");
    EXPECT_EQ(console.view.intervalCaption, "Report Interval=120s");

    // tools.pingReply is reached only through the command 27 branch of znetPacket, so this also
    // covers the check of the sender's address.
    console.tools.otaPing();
    EXPECT_TRUE(console.runUntil(
        [&] { return console.view.hasPart(RemoteMemo::Settings, "OTA PING Reply"); }, 20000));
}

} // namespace
} // namespace vel
