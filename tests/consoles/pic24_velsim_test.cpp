// A whole PIC24 upgrade against the simulator's bootloader on a
// pseudo-terminal, with each of its faults: every run ends, in success or in
// the failure the fault calls for, and a successful run leaves in the
// simulated flash exactly the image compiled from the HEX file.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/options.h"
#include "base/text.h"
#include "consoles/pic24_session.h"
#include "firmware/hex_fixture.h"
#include "firmware/pic24_blocks.h"
#include "inverter/inverter_mac.h"
#include "platform/serial_device.h"
#include "serial/radio_port.h"
#include "support/files.h"
#include "support/scratch_logs.h"
#include "support/velsim_process.h"

namespace vel {
namespace {

using namespace std::chrono_literals;

using test::DevicePort;
using test::Simulator;
using test::velsimPath;

// One simulated run and the ending it calls for. An empty fault leaves the option off the command
// line, and failureHas is read only when succeeds is false, so the successful cases leave it
// empty.
struct FaultCase {
    const char* fault; // velsim --pic24-fault ("" none)
    bool succeeds;
    const char* failureHas;
};

class Pic24VelsimTest : public ::testing::TestWithParam<FaultCase> {};

constexpr uint32_t kSerial = 110076862;

TEST_P(Pic24VelsimTest, UpgradeEndsAsTheFaultCallsFor) {
    if (!std::filesystem::exists(velsimPath()))
        GTEST_SKIP() << "velsim not built";
    // The parameter is copied so the body can read the case by a short name.
    const FaultCase c = GetParam();
    // The scratch folder holds the HEX file, the simulated flash and the logs, so this object must
    // outlive the run and the checks that read them.
    test::ScratchLogs logs(options(), "p24sim_");
    const auto hexPath = logs.folder() / "fw.hex";
    test::writeFile(hexPath, test::hexImage(2000)); // 126 blocks
    const auto imagePath = logs.folder() / "flash.bin";
    std::vector<std::string> args = {velsimPath(),
                                     "--seed",
                                     "1",
                                     "--inverters",
                                     "2",
                                     "--znet",
                                     "0",
                                     "--interval",
                                     "60",
                                     "--heartbeat",
                                     "60",
                                     "--duration",
                                     "300",
                                     "--pic24-image",
                                     imagePath.string()};
    // Tests the first character, so "" adds neither the option nor its value.
    if (*c.fault) {
        args.emplace_back("--pic24-fault");
        args.emplace_back(c.fault);
    }
    Simulator sim(args);
    const std::string pty = sim.firstLine();
    // rfind with position 0 matches only at the front, so this is a prefix test. A simulator that
    // failed to start and printed something else stops the test here.
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;

    // Declared before the port and the session, so it is destroyed after them.
    platform::SerialDevice device;
    ASSERT_EQ(device.open(pty), 0) << pty;
    ASSERT_TRUE(device.configure(115200));
    DevicePort port(device);
    Pic24Settings settings;
    std::vector<std::string> lines;
    // The callback appends to lines by reference, which is why lines is declared first. It copies
    // the text into a string because a string_view owns nothing.
    Pic24Session session(port, InverterMac{kSerial, kInverterUpperMac}.value(), settings,
                         hexPath.string(),
                         {[&](std::string_view t) { lines.emplace_back(t); }, {}});
    // A steady clock keeps the session's time-outs and the bound below unaffected by changes to
    // the system time.
    const auto ms = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    const uint64_t start = ms();
    session.start(start);
    // Every fault ends on the engine's own time-outs, well inside this bound.
    while (!session.finished() && ms() - start < 90000) {
        // The session advances only through poll, so the loop drives it and sleeps a millisecond
        // between calls to spare the processor.
        session.poll(ms());
        std::this_thread::sleep_for(1ms);
    }
    device.close();

    ASSERT_TRUE(session.finished()) << "the upgrade hung";
    EXPECT_EQ(session.succeeded(), c.succeeds) << session.failure();
    // A failed run is judged by its message alone. The flash and the success banner mean nothing
    // for it, so the test ends here.
    if (!c.succeeds) {
        EXPECT_NE(session.failure().find(c.failureHas), std::string::npos) << session.failure();
        return;
    }
    // The flash holds the compiled image's blocks 1..T, byte for byte.
    TPic24HexFile hex;
    // Compiled afresh from the same file the session was given, so the expected bytes do not come
    // from the session's own state.
    ASSERT_EQ(hex.compile(hexPath.string(), nullptr, false), 0);
    const Pic24Plan plan = pic24Plan(hex.image());
    std::string expected;
    // Block numbers start at 1 and the last one is included.
    for (uint32_t b = 1; b <= plan.totalBlocks; ++b) {
        const auto bytes = pic24BlockBytes(hex.image(), Pic24Blocks::blockStart(b));
        expected.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Comparing whole files also catches a missing, extra or misplaced block.
    EXPECT_EQ(test::readFile(imagePath), expected);
    EXPECT_EQ(session.upgrade().totalBlocks(), plan.totalBlocks);
    const std::string story =
        test::readFile(logs.folder() / "logs" / "Log" / "Pic24" / "Bootload.log");
    EXPECT_NE(story.find("P24 acknowledge 2.......: Flash memory erased OK."), std::string::npos);
    bool banner = false;
    for (const auto& l : lines)
        banner |= l.find("PIC 24FJ64GA004 BOOTLOAD UPDATE SUCCESS") != std::string::npos;
    EXPECT_TRUE(banner);
}

// The first five cases must recover and finish, and the last four must fail with the given text.
INSTANTIATE_TEST_SUITE_P(
    Faults, Pic24VelsimTest,
    ::testing::Values(FaultCase{"", true, ""}, FaultCase{"drop-ack=3", true, ""},
                      FaultCase{"drop-last-ack", true, ""}, FaultCase{"stale-acks", true, ""},
                      FaultCase{"bogus-bid=5", true, ""},
                      FaultCase{"silent", false, "not acknowledged after 100 retries"},
                      FaultCase{"verify-mismatch", false, "verify failed"},
                      FaultCase{"unconfirmed-boot", false, "verify not confirmed"},
                      FaultCase{"other-serial", false, "did not answer the start"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores and may not be empty, so ""
        // becomes "none" and "drop-ack=3" becomes "drop_ack_3".
        std::string name = *info.param.fault ? info.param.fault : "none";
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
} // namespace vel
