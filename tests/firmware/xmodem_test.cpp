// The XModem-CRC sender against the simulated standalone bootloader: the
// bytes on the line, and every fault of the receiver ending in its result
// text and logs on simulated time, never a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/options.h"
#include "firmware/crc16.h"
#include "firmware/xmodem.h"
#include "support/scratch_logs.h"
#include "xmodem_sim.h"

namespace vel {
namespace {

using test::SimBootLine;

// What one transfer left behind, copied out so that it can be checked after the shared state and
// the transfer object are gone.
struct Outcome {
    bool ok = false;
    XModemState state = XModemState::Idle;
    std::vector<std::string> memo;
    int64_t elapsedMs = 0;
    int errorLines = 0;

    // Compares whole lines, including a trailing newline where the sender writes one, as in "Wait
    // char failed No C\n".
    bool said(const std::string& line) const {
        return std::find(memo.begin(), memo.end(), line) != memo.end();
    }
};

// Runs one transfer to its end on the calling thread. The same SimBootLine serves as line and
// clock, so elapsedMs is simulated time and a wait of many seconds costs the test next to nothing.
// afterBlock, if given, is called from the progress callback with the shared state, which lets a
// test interfere in the middle of a transfer.
Outcome send(SimBootLine& line, const std::vector<uint8_t>& file, XModemTimeouts t = {},
             std::function<void(XModemShared&)> afterBlock = {}) {
    XModemShared shared;
    // The state a transfer begins from; a refused file leaves it unchanged.
    shared.set(XModemState::Start);
    XModemTransfer x(shared, line, line, t);
    Outcome r;
    x.setMemo([&](const std::string& s) { r.memo.push_back(s); });
    if (afterBlock)
        x.setProgress([&] { afterBlock(shared); });
    const int64_t start = line.nowMs();
    r.ok = x.runData(file, "radio.ebl");
    r.state = shared.get();
    r.elapsedMs = line.nowMs() - start;
    r.errorLines = x.errorLines();
    return r;
}

// Cuts out the 133 bytes of a block: 3 of header, 128 of data, 2 of CRC. index counts from 0, so
// index 1 starts at byte 135. This holds only while each block went out once, since a resend
// shifts all that follow, and sent must reach the end of the block asked for.
std::vector<uint8_t> blockAt(const std::vector<uint8_t>& sent, size_t index) {
    const size_t at = 2 + index * 133; // after "1\n"
    return {sent.begin() + static_cast<long>(at), sent.begin() + static_cast<long>(at + 133)};
}

// 0x31C3 is the published check value of CRC-16/XMODEM, which starts from 0. The same polynomial
// started from 0xFFFF would give 0x29B1, so this catches a wrong initial value.
TEST(XModemCrc, CheckValue) {
    const char* s = "123456789";
    EXPECT_EQ(crc16Xmodem(reinterpret_cast<const uint8_t*>(s), 9), 0x31C3);
}

// 257 bytes are two full blocks and one byte, so the third block carries 1 file byte and 127 of
// padding. The line then holds 2 + 399 + 1 = 402 bytes.
TEST(XModemTransfer, ExactBytesOfA257ByteFile) {
    test::ScratchLogs logs(options(), "xm_");
    SimBootLine line;
    const auto file = test::patternFile(257);
    const Outcome r = send(line, file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.state, XModemState::SentOk);
    EXPECT_TRUE(r.said("Finished xmodem transfer."));
    EXPECT_TRUE(r.said("Success: xmodem completed OK."));
    EXPECT_TRUE(r.said("Starting xModem of 3 blocks"));

    const auto sent = line.sent();
    ASSERT_EQ(sent.size(), 2u + 3 * 133 + 1);
    EXPECT_EQ(sent[0], '1');
    EXPECT_EQ(sent[1], '\n');
    for (size_t b = 0; b < 3; ++b) {
        const auto block = blockAt(sent, b);
        SCOPED_TRACE(b);
        EXPECT_EQ(block[0], 0x01);
        EXPECT_EQ(block[1], b + 1);
        // The header repeats the block number as its complement: block 1 is sent as 01 FE.
        EXPECT_EQ(block[2], 255 - (b + 1));
        std::vector<uint8_t> data(128, 0xFF);
        std::copy_n(file.begin() + static_cast<long>(b * 128), std::min<size_t>(128, 257 - b * 128),
                    data.begin());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin() + 3));
        // The CRC covers the 128 data bytes with their padding but not the header, and goes out
        // high byte first.
        const uint16_t crc = crc16Xmodem(data.data(), 128);
        EXPECT_EQ(block[131], crc >> 8);
        EXPECT_EQ(block[132], crc & 0xFF);
    }
    EXPECT_EQ(sent.back(), 0x04);

    auto expected = file;
    // The receiver can't tell padding from data, so it ends up with 3 * 128 = 384 bytes.
    expected.resize(384, 0xFF);
    EXPECT_EQ(line.received(), expected);
}

TEST(XModemTransfer, BlockNumbersWrapAfter255) {
    SimBootLine line;
    // One byte more than 256 blocks, which forces a block 257. The number is a single byte and
    // wraps to 0, not to 1: block 256 is sent as 00 FF and block 257 as 01 FE.
    const auto file = test::patternFile(256 * 128 + 1);
    const Outcome r = send(line, file);
    ASSERT_TRUE(r.ok);
    const auto sent = line.sent();
    const auto b256 = blockAt(sent, 255);
    EXPECT_EQ(b256[1], 0x00);
    EXPECT_EQ(b256[2], 0xFF);
    const auto b257 = blockAt(sent, 256);
    EXPECT_EQ(b257[1], 0x01);
    EXPECT_EQ(b257[2], 0xFE);
    // Compares the length of the file, leaving out the padding of the last block.
    EXPECT_TRUE(std::equal(file.begin(), file.end(), line.received().begin()));
}

// Short time-outs keep the retries quick; they are simulated anyway.
XModemTimeouts fastTimeouts() {
    XModemTimeouts t;
    // The fault cases measure against this base: their 1000-byte file makes 8 blocks, and the test
    // allows 60000 + 8 * 1000 = 68000 ms.
    t.overallBaseMs = 60000;
    return t;
}

// Tries every offset instead of stepping by 133, so stray bytes or resends can't throw the count
// off. Neighbouring bytes of patternFile differ by 7 or 8, so its data can't imitate the header 01
// 01 FE. A block cut short at the end isn't counted, and number is the byte on the line, so blocks
// 1 and 257 count alike.
int blocksSent(const std::vector<uint8_t>& sent, int number) {
    int n = 0;
    for (size_t i = 2; i + 133 <= sent.size(); ++i)
        if (sent[i] == 0x01 && sent[i + 1] == number && sent[i + 2] == 255 - number)
            ++n;
    return n;
}

TEST(XModemTransfer, ReceiverFaultsEndInTheirResult) {
    struct Case {
        const char* faults;
        bool ok;
        const char* text; // a memo line the user sees
        int block1Sends;  // times block 1 went out (0: not checked)
        bool errorLog;    // XModem-Error.log gets lines
    };
    // The send counts tell the failures apart: silence and c-for-ack use up six sends of block 1,
    // while the nak and can rows expect a single one. The noise row succeeds and still writes to
    // the error log.
    const Case cases[] = {
        {"none", true, "Success: xmodem completed OK.", 1, false},
        {"no-c", false, "Wait char failed No C\n", 0, false},
        {"nak=2", false, "Error: xmodem file transfer failed.", 1, true},
        {"nak-always", false, "Error: xmodem file transfer failed.", 1, true},
        {"silence", false, "Error: xmodem file transfer failed.", 6, false},
        {"c-for-ack", false, "Error: xmodem file transfer failed.", 6, false},
        {"no-eot-ack", false, "Error no EOT ACK from final block.", 1, false},
        {"can=3", false, "Error: xmodem file transfer failed.", 1, true},
        {"noise", true, "Success: xmodem completed OK.", 1, true},
        {"flood", false, "Error: xmodem file transfer failed.", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        test::ScratchLogs logs(options(), "xm_");
        // A fresh set of faults for each row, so that none carries over from the row before.
        velsim::BootFaults f;
        std::string error;
        ASSERT_TRUE(velsim::parseBootFaults(c.faults, f, error)) << error;
        SimBootLine line(f);
        const auto file = test::patternFile(1000);
        const Outcome r = send(line, file, fastTimeouts());
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.state, c.ok ? XModemState::SentOk : XModemState::Error);
        EXPECT_TRUE(r.said(c.text));
        if (c.block1Sends != 0) {
            EXPECT_EQ(blocksSent(line.sent(), 1), c.block1Sends);
        }
        // In the working folder, not under the log root.
        const std::string errors = test::readFile(logs.folder() / "XModem-Error.log");
        EXPECT_EQ(!errors.empty(), c.errorLog) << errors;
        EXPECT_FALSE(std::filesystem::exists(logs.folder() / "logs" / "XModem-Error.log"));
        // Never a hang: well inside the overall limit of the transfer.
        EXPECT_LE(r.elapsedMs, 60000 + 8 * 1000);
        if (c.ok) {
            auto expected = file;
            // 1000 bytes fill 8 blocks with 24 bytes of padding.
            expected.resize(1024, 0xFF);
            EXPECT_EQ(line.received(), expected);
        }
    }
}

TEST(XModemTransfer, RetryPausesAndFinalWait) {
    // Silence: six sends of block 1, 6 s each and 500 ms between them.
    {
        velsim::BootFaults f;
        f.silence = true;
        SimBootLine line(f);
        const Outcome r = send(line, test::patternFile(256));
        EXPECT_FALSE(r.ok);
        EXPECT_GE(r.elapsedMs, 6 * 6000 + 5 * 500);
        // Bounds of 38500 and 40500 ms. The elapsed time also includes the start of the transfer
        // before block 1, which the extra 2 s leave room for.
        EXPECT_LT(r.elapsedMs, 6 * 6000 + 5 * 500 + 2000);
    }
    // No ACK to EOT after a padded last block: the wait allows 10 s.
    {
        velsim::BootFaults f;
        f.noEotAck = true;
        SimBootLine line(f);
        const Outcome r = send(line, test::patternFile(257));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.said("Error no EOT ACK from final block."));
        EXPECT_GE(r.elapsedMs, 10000);
        EXPECT_LT(r.elapsedMs, 12000);
    }
}

TEST(XModemTransfer, NoisyLineStillEndsAndErrorLogIsCapped) {
    test::ScratchLogs logs(options(), "xm_");
    velsim::BootFaults f;
    f.flood = true;
    SimBootLine line(f);
    XModemTimeouts t;
    // Five entries may be logged. The file then has six lines, the last place going to the note
    // that further errors were not logged.
    t.errorLogCap = 5;
    const Outcome r = send(line, test::patternFile(128 * 40), t);
    EXPECT_FALSE(r.ok);
    // Each unanswered send waits at most twice its time-out, stray bytes or not.
    EXPECT_LE(r.elapsedMs, 6 * (2 * 6000 + 500) + 1000);
    const std::string errors = test::readFile(logs.folder() / "XModem-Error.log");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 6);
    EXPECT_NE(errors.find("sendBlock() error : status=0x11[*] blockNum=1 trys=1 Delay=500"),
              std::string::npos);
    EXPECT_NE(errors.find("not logged"), std::string::npos);
}

TEST(XModemTransfer, StopDuringBlock10AndRefusedFiles) {
    {
        SimBootLine line;
        const Outcome r = send(line, test::patternFile(128 * 20), {}, [](XModemShared& s) {
            // Runs inside runData on the same thread, so the stop is in place before block 11
            // could be sent, and the test can demand that none was.
            if (s.blockNum == 10)
                s.move(XModemState::Sending, XModemState::Error); // the window's stop
        });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.state, XModemState::Error);
        EXPECT_EQ(blocksSent(line.sent(), 11), 0);
        EXPECT_TRUE(std::any_of(r.memo.begin(), r.memo.end(),
                                [](const std::string& s) { return s.rfind("Aborting ", 0) == 0; }));
    }
    // An empty file is refused before anything is sent, and the state stays
    // Start for the worker to return to Idle without a report.
    {
        SimBootLine line;
        const Outcome r = send(line, {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.state, XModemState::Start);
        EXPECT_TRUE(r.said("Refused: the file is empty."));
        // Not even the opening "1\n" may have gone out.
        EXPECT_TRUE(line.sent().empty());
    }
    {
        SimBootLine line;
        XModemShared shared;
        shared.set(XModemState::Start);
        // Built by hand because send() goes through runData, while opening a file by its path is
        // the work of run().
        XModemTransfer x(shared, line, line);
        std::vector<std::string> memo;
        x.setMemo([&](const std::string& s) { memo.push_back(s); });
        EXPECT_FALSE(x.run("/nonexistent/radio.ebl"));
        // An ASSERT, since the lines below index into memo and would read past its end if too few
        // lines had arrived.
        ASSERT_GE(memo.size(), 3u);
        EXPECT_EQ(memo[1], "Can't open /nonexistent/radio.ebl");
        EXPECT_EQ(memo[2], "OS reports No such file or directory");
        EXPECT_TRUE(line.sent().empty());
    }
}

} // namespace
} // namespace vel
