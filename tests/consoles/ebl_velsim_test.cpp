// A whole radio firmware update against the simulator's radio bootloader on
// a pseudo-terminal, with each of its faults: every run ends, in success or
// in the failure the fault calls for, and a successful run leaves in the
// simulated radio exactly the file, zero-padded to whole blocks.
#include <gtest/gtest.h>

#include <cctype>

#include "base/options.h"
#include "consoles/ebl_session.h"
#include "support/files.h"
#include "support/scratch_logs.h"
#include "support/velsim_process.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using test::DevicePort;
using test::Simulator;
using test::velsimPath;

struct EblFaultCase {
    const char* fault; // velsim --ebl-fault ("" none)
    bool succeeds;
    // Part of the expected failure text, compared only when succeeds is false.
    const char* failureHas;
};

class EblVelsimTest : public ::testing::TestWithParam<EblFaultCase> {};

// The serial is the low 32 bits, 0x06AFA1BE.
constexpr uint64_t kRadio = 0x34C69A0006AFA1BEull; // serial 112173502

std::string image(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 13 + i / 251) & 0xFF);
    return s;
}

TEST_P(EblVelsimTest, UpdateEndsAsTheFaultCallsFor) {
    if (!std::filesystem::exists(velsimPath()))
        GTEST_SKIP() << "velsim not built";
    const EblFaultCase c = GetParam();
    test::ScratchLogs logs(options(), "eblsim_");
    const auto eblPath = logs.folder() / "Radio.ebl";
    // 2577 bytes: the last block carries 17 of them and is filled up with 47 zeros.
    const std::string bytes = image(40 * 64 + 17); // 41 blocks, the last one short
    test::writeFile(eblPath, bytes);
    const auto receivedPath = logs.folder() / "received.bin";
    std::vector<std::string> args = {
        velsimPath(), "--seed",     "1",          "--inverters", "1",
        "--znet",     "0",          "--interval", "60",          "--heartbeat",
        "60",         "--duration", "300",        "--ebl-image", receivedPath.string()};
    if (*c.fault) {
        args.emplace_back("--ebl-fault");
        args.emplace_back(c.fault);
    }
    Simulator sim(args);
    // The simulator's first output line names the pseudo-terminal, so it has to be read before the
    // device can be opened.
    const std::string pty = sim.firstLine();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << pty;

    platform::SerialDevice device;
    ASSERT_EQ(device.open(pty), 0) << pty;
    ASSERT_TRUE(device.configure(115200));
    DevicePort port(device);
    std::vector<std::string> lines;
    EblSession session(port, kRadio, 0, eblPath.string(),
                       {[&](std::string_view t) { lines.emplace_back(t); }, {}});
    // A steady clock, so that setting the system time during a run cannot stretch or cut the
    // session's waits.
    const auto ms = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    const uint64_t start = ms();
    ASSERT_TRUE(session.start(start));
    // Every fault ends on the session's own waits, well inside this bound.
    while (!session.finished() && ms() - start < 90000) {
        // The session is driven only from this loop, about once a millisecond, with the time
        // passed in.
        session.poll(ms());
        std::this_thread::sleep_for(1ms);
    }
    device.close();

    // The loop also ends when its 90 seconds are up, so a hang is told apart from a failure before
    // the outcome is compared.
    ASSERT_TRUE(session.finished()) << "the update hung";
    EXPECT_EQ(session.succeeded(), c.succeeds) << session.failure();
    const std::string eblLog =
        test::readFile(logs.folder() / "logs" / "Log" / "EM250" / "VEL EMX EBL.log");
    // A failed run must give the expected reason and must not log a verified image. It returns
    // here because the received file is compared only after a success.
    if (!c.succeeds) {
        EXPECT_NE(session.failure().find(c.failureHas), std::string::npos) << session.failure();
        EXPECT_EQ(eblLog.find("verified 100% complete"), std::string::npos);
        return;
    }
    std::string expected = bytes;
    // Pads the 2577 bytes to 2624, as the transfer does with its last block.
    expected.resize(41 * 64, '\0');
    EXPECT_EQ(test::readFile(receivedPath), expected);
    EXPECT_NE(eblLog.find("EMXX OTA BOOTLOAD 41 blocks verified 100% complete"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EblVelsimTest,
    ::testing::Values(EblFaultCase{"", true, ""}, EblFaultCase{"duplicate-ack=3", true, ""},
                      EblFaultCase{"foreign-ack=5", true, ""}, EblFaultCase{"lost-ack=7", true, ""},
                      EblFaultCase{"refuse=9", true, ""}, EblFaultCase{"early-eot", true, ""},
                      EblFaultCase{"no-eot", false, "never reported the end of the transfer"},
                      EblFaultCase{"always-fail", false, "stopped acknowledging at block 1"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and no empty one:
        // "lost-ack=7" becomes "lost_ack_7" and the empty fault "none".
        std::string name = *info.param.fault ? info.param.fault : "none";
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
} // namespace vel
