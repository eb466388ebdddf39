// Radio firmware transfers against an in-process radio bootloader: the
// image the radio ends up with, the replies the engine believes, and the
// automatic updater's choice of radios.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/options.h"
#include "firmware/ebl_file.h"
#include "firmware/ebl_fixture.h"
#include "firmware/ebl_update.h"
#include "pan/zigbee_nodes.h"
#include "support/files.h"
#include "support/scratch_logs.h"

namespace vel {
namespace {

using test::FakeEblAir;
using test::FakeEblRadio;

// Drives an EblUpdate engine against FakeEblAir, which records the frames the engine sends and
// hands back the replies of the fake radios added to it. A manual test sets the image path and the
// target, calls start(now), then air.deliver(), and checks the sent frames, the image in the radio
// and the lines PageView gathered. The automatic tests also put the radios in the node list and
// move time on through secondTick(). Time is passed in as a number, so no test waits. The low half
// of the address below, 0x07654321, is the serial 124076833 expected in the log lines.
constexpr uint64_t kTarget = 0x34C69A0007654321ull;

// Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so on. The sequence repeats after 256 bytes, which
// is four 64-byte blocks, so neighbouring blocks differ and a skipped or swapped neighbour shows
// in the image comparison.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

struct PageView : EblView {
    std::vector<std::string> lines;
    std::vector<std::string> runLines;
    int clicks = 0;
    int lastPercent = -1;
    // The text is copied, because a string_view need not outlive the call.
    void pageLine(std::string_view t) override { lines.emplace_back(t); }
    void runLine(std::string_view t) override { runLines.emplace_back(t); }
    void progress(int p, std::string_view, std::string_view) override { lastPercent = p; }
    void playClick() override { ++clicks; }
    // Matches the start of a line, so a test can leave out a tail that varies. Lines are never
    // cleared, so one from an earlier step of the same test still matches.
    bool has(std::string_view prefix) const {
        for (const auto& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
};

// Member order matters: env is built from opts, and engine from air, view and nodes, so each of
// these must be declared before its user and is destroyed after it.
class EblTest : public ::testing::Test {
  protected:
    ScopedOptions opts;
    test::ScratchLogs env{opts.get(), "vel_ebl_"};
    FakeEblAir air;
    PageView view;
    ZigbeeNodeList nodes;
    EblUpdate engine{air, view, &nodes};
    // In milliseconds; EblAutoTest::seconds() adds 1000 for each tick.
    uint64_t now = 1'000'000;

    std::string writeImage(const std::string& name, const std::string& bytes) {
        const auto path = env.folder() / name;
        test::writeFile(path, bytes);
        return path.string();
    }
    std::string logText(const char* name) const {
        return test::readFile(env.folder() / "logs" / "Log" / "EM250" / name);
    }
    // The image the radio holds, cut to the file's length.
    static std::string received(const FakeEblRadio& r, std::size_t size) {
        // Needs size to be no more than the image's length. Whole blocks make the image longer
        // than the file: 19190 bytes fill 300 blocks, which hold 19200.
        return std::string(r.image.begin(), r.image.begin() + std::ptrdiff_t(size));
    }
};

TEST(EblFile, LoadsWholeZeroFilledBlocksAndRefusesWhatItCannotSend) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "vel_ebl_file";
    std::filesystem::create_directories(dir);
    // A started block counts as a whole one: 130 bytes are 2 * 64 + 2, hence 3 blocks. The last
    // two rows stand on either side of the size limit.
    struct Case {
        std::size_t size;
        int result;
        uint32_t blocks;
    } cases[] = {
        {130, EBL_FileBlock::kLoaded, 3},
        {64, EBL_FileBlock::kLoaded, 1},
        {EBL_FileBlock::kMaxFileBytes, EBL_FileBlock::kLoaded, 2049},
        {EBL_FileBlock::kMaxFileBytes + 1, EBL_FileBlock::kTooLarge, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Mixed case: the path must be opened as written.
        const auto path = (dir / "Radio_Image.Ebl").string();
        const std::string bytes = pattern(c.size);
        test::writeFile(path, bytes);
        std::vector<std::string> said;
        EBL_FileBlock f;
        EXPECT_EQ(f.load(
                      path, [&](std::string_view t) { said.emplace_back(t); }, 0),
                  c.result);
        EXPECT_EQ(f.blockCount, c.blocks);
        // Relies on kLoaded being 0, as does the skip further down.
        EXPECT_EQ(f.loaded, c.result == 0);
        // Blocks are numbered from 1, so 0 and one past the count both give null. For a refused
        // file the count is 0 and the second call asks for block 1.
        EXPECT_EQ(f.block(0), nullptr);
        EXPECT_EQ(f.block(c.blocks + 1), nullptr);
        if (c.result == EBL_FileBlock::kTooLarge) {
            EXPECT_EQ(said.back(), "EBL size error ");
        }
        if (c.result != 0)
            continue;
        EXPECT_EQ(f.currentBlock, 1u);
        EXPECT_EQ(said.back(), "EBL blocks:" + std::to_string(c.blocks));
        const uint8_t* last = f.block(c.blocks);
        ASSERT_NE(last, nullptr);
        // For 130 bytes this is 130 - 2 * 64 = 2: two file bytes are compared, then 62 zeros. For
        // 64 bytes the tail is the whole block and the zero loop does not run.
        const std::size_t tail = c.size - (c.blocks - 1) * 64;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(last), tail),
                  bytes.substr(c.size - tail));
        for (std::size_t i = tail; i < 64; ++i)
            EXPECT_EQ(last[i], 0) << i;
    }

    std::vector<std::string> said;
    auto say = [&](std::string_view t) { said.emplace_back(t); };
    EBL_FileBlock f;
    EXPECT_EQ(f.load("", say, 0), EBL_FileBlock::kOpenFailed);
    EXPECT_EQ(said.front(), "EBL open (NO firmware File)");
    said.clear();
    EXPECT_EQ(f.load((dir / "missing.ebl").string(), say, 0), EBL_FileBlock::kOpenFailed);
    EXPECT_EQ(said.at(0), "Can't open " + (dir / "missing.ebl").string());
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(said.at(1).rfind("OS reports ", 0), 0u);
    said.clear();
    // A folder exists but is still reported as a failed open.
    EXPECT_EQ(f.load(dir.string(), say, 0), EBL_FileBlock::kOpenFailed);
    EXPECT_FALSE(f.loaded);
    std::filesystem::remove_all(dir);
}

TEST_F(EblTest, TransferSendsEveryBlockOnceAndTheRadioHoldsTheFile) {
    // More than 256 blocks: the command parameter carries the low 8 bits only.
    const std::string bytes = pattern(300 * 64 - 10);
    engine.setFirmwarePath(writeImage("image.ebl", bytes));
    engine.setTarget(kTarget);
    // Comes back as cm2 of the start frame, checked below.
    engine.settings.startMode = 1;
    FakeEblRadio& radio = air.add(kTarget);

    ASSERT_TRUE(engine.start(now));
    // One call carries the whole transfer: each acknowledgement makes the engine send the next
    // block, and the reply to that is delivered in the same call.
    air.deliver(engine, now + 500);

    const auto& start = air.sent.front();
    EXPECT_EQ(start.cm1, ebl::kStart);
    EXPECT_TRUE(start.unicast);
    EXPECT_EQ(start.cm2, 1);
    EXPECT_EQ(start.par1, ebl::kFlagTurbo);
    EXPECT_EQ(start.par2, 300);
    EXPECT_EQ(start.data.size(), 8u);
    ASSERT_EQ(air.countSent(ebl::kBlock), 300u);
    for (uint32_t n = 1; n <= 300; ++n) {
        // The start frame is sent[0], so block n is found at index n. This also proves that the
        // blocks went out in order.
        const auto& f = air.sent[n];
        EXPECT_EQ(f.cm1, ebl::kBlock);
        EXPECT_EQ(f.par1, n);
        // Block 256 carries 0 here and block 300 carries 44; par1 has the full number.
        EXPECT_EQ(f.cm2, n & 0xFF);
        EXPECT_EQ(f.par2, 300);
        EXPECT_EQ(f.data.size(), 64u);
    }
    EXPECT_EQ(received(radio, bytes.size()), bytes);
    // The last block holds 54 file bytes and 10 zeros of fill.
    EXPECT_EQ(radio.image.back(), 0);
    EXPECT_TRUE(engine.succeeded());
    EXPECT_FALSE(engine.running());
    EXPECT_TRUE(view.has("OTA BOOTLOAD SUCCESS ON "));
    EXPECT_EQ(view.clicks, 1);

    const std::string eblLog = logText("VEL EMX EBL.log");
    EXPECT_NE(eblLog.find("SN: 124076833  MAC: 34c69a0007654321  START EM250 OTA BOOTLOAD "),
              std::string::npos);
    EXPECT_NE(eblLog.find("EMXX OTA BOOTLOAD 300 blocks verified 100% complete"),
              std::string::npos);
    EXPECT_NE(logText("VEL EMx Verbose.log").find("Receive ACK Block:300 of 300"),
              std::string::npos);
}

// The image is 21 blocks, the last with 5 file bytes. Each case gets one deliver(), so a transfer
// that stalls stays where the fault stopped it.
TEST_F(EblTest, RadioFaultsNeverSkipABlockNorFakeASuccess) {
    const std::string bytes = pattern(20 * 64 + 5);
    const std::string path = writeImage("image.ebl", bytes);
    // blocksSent counts repeats too, so 21 in a successful case means that stray acknowledgements
    // caused no second send. In a failed case it shows the stop: with the acknowledgement of block
    // 5 lost, block 5 is the last one sent. Without an end of transfer all 21 go out, yet success
    // is not claimed.
    struct Case {
        const char* name;
        test::RadioFaults faults;
        bool success;
        std::size_t blocksSent;
    } cases[] = {
        // The second acknowledgement is not the one the engine waits for.
        {"duplicate", {.duplicateAcks = {3, 21}}, true, 21},
        {"foreign", {.foreignAcks = {1, 7}}, true, 21},
        // Another radio's acknowledgement must not pass for the lost block.
        {"lost block, foreign ack", {.foreignAcks = {7}, .lostBlocks = {7}}, false, 7},
        // No retransmission timer: a manual transfer stalls until STEP.
        {"lost", {.lostAcks = {5}}, false, 5},
        {"nak", {.naks = {4}}, false, 4},
        {"no end of transfer", {.noEot = true}, false, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new air, view and engine for each case keep the frame counts and page lines of one
        // fault out of the next.
        FakeEblAir air1;
        PageView view1;
        EblUpdate engine1(air1, view1, &nodes);
        engine1.setFirmwarePath(path);
        engine1.setTarget(kTarget);
        FakeEblRadio& radio = air1.add(kTarget);
        radio.faults = c.faults;
        ASSERT_TRUE(engine1.start(now));
        air1.deliver(engine1, now);
        EXPECT_EQ(engine1.succeeded(), c.success);
        EXPECT_EQ(view1.has("OTA BOOTLOAD SUCCESS ON "), c.success);
        EXPECT_EQ(air1.countSent(ebl::kBlock), c.blocksSent);
        if (c.success) {
            EXPECT_EQ(received(radio, bytes.size()), bytes);
        }
    }
}

TEST_F(EblTest, StepResendsAStalledBlockAndTheTransferFinishes) {
    const std::string bytes = pattern(10 * 64);
    engine.setFirmwarePath(writeImage("image.ebl", bytes));
    engine.setTarget(kTarget);
    FakeEblRadio& radio = air.add(kTarget);
    // The engine stays on block 6 until its acknowledgement arrives. The repeat is answered, and
    // the transfer then runs on by itself to block 10.
    radio.faults.lostAcks = {6};
    ASSERT_TRUE(engine.start(now));
    air.deliver(engine, now);
    ASSERT_FALSE(engine.succeeded());
    EXPECT_EQ(engine.file().currentBlock, 6u);
    engine.sendCurrentBlock();
    air.deliver(engine, now);
    EXPECT_TRUE(engine.succeeded());
    EXPECT_EQ(received(radio, bytes.size()), bytes);
}

TEST_F(EblTest, AnAcknowledgementMovesTheTransferOnOnlyOnceAndOnlyFromTheTarget) {
    engine.setFirmwarePath(writeImage("image.ebl", pattern(10 * 64)));
    engine.setTarget(kTarget);
    engine.settings.autoRun = false; // each block by hand
    air.add(kTarget);
    ASSERT_TRUE(engine.start(now));
    air.deliver(engine, now);
    EXPECT_TRUE(view.has("Auto disabled "));
    ASSERT_TRUE(engine.sendCurrentBlock());
    air.deliver(engine, now);
    // The acknowledgement moves the position on to 2, but with autoRun off block 2 is not sent;
    // hence the count of 1 at the end.
    EXPECT_EQ(engine.file().currentBlock, 2u);
    EXPECT_EQ(engine.file().lastAcknowledged, 1u);

    // Each reply is wrong in one way only: the first comes from the target but repeats block 1,
    // the second names the awaited block 2 but comes from another radio.
    test::queueReply(air.replies, kTarget, ebl::kBlock, 1, 0, 200);
    test::queueReply(air.replies, FakeEblRadio::kForeignEui, ebl::kBlock, 2, 0, 200);
    air.deliver(engine, now);
    EXPECT_EQ(engine.file().currentBlock, 2u);
    EXPECT_EQ(engine.file().lastAcknowledged, 1u);
    EXPECT_EQ(air.countSent(ebl::kBlock), 1u);
}

TEST_F(EblTest, NothingIsSentWithoutAnImageAndBlockZeroNeverGoesOut) {
    engine.setTarget(kTarget);
    air.add(kTarget);
    // No file chosen: no start with a count of 0.
    EXPECT_FALSE(engine.start(now));
    EXPECT_EQ(air.countSent(ebl::kStart), 0u);
    EXPECT_TRUE(view.has("EBL open (NO firmware File)"));

    engine.setFirmwarePath(writeImage("image.ebl", pattern(5 * 64)));
    ASSERT_TRUE(engine.start(now));
    engine.cancel();
    // Drops any answers to the start and the cancel, so that the next delivery holds only the
    // query queued below.
    air.replies.clear();
    // Cancelling sets the position to 0, which stands for no block.
    EXPECT_EQ(engine.file().currentBlock, 0u);
    // The target announcing itself, the step buttons: nothing goes out.
    test::queueReply(air.replies, kTarget, ebl::kQuery, 0, 0, 200);
    air.deliver(engine, now);
    EXPECT_FALSE(engine.sendCurrentBlock());
    // A step down from 0 must not reach a block that could be sent.
    engine.stepDown();
    EXPECT_FALSE(engine.sendCurrentBlock());
    EXPECT_EQ(air.countSent(ebl::kBlock), 0u);
    EXPECT_FALSE(engine.running());

    // Past the end: said, not sent.
    ASSERT_EQ(engine.loadFile(now), 0);
    // Goes one past the last of the 5 blocks.
    engine.seekEnd();
    engine.stepUp();
    EXPECT_FALSE(engine.sendCurrentBlock());
    EXPECT_TRUE(view.has("Too high "));
    EXPECT_EQ(air.countSent(ebl::kBlock), 0u);
}

TEST_F(EblTest, EndOfTransferCountsOnlyFromTheTargetAfterEveryBlock) {
    engine.setFirmwarePath(writeImage("image.ebl", pattern(4 * 64)));
    engine.setTarget(kTarget);
    engine.settings.autoRun = false; // each block by hand
    FakeEblRadio& radio = air.add(kTarget);
    // Keeps the fake radio from ending the transfer itself, so the end-of-transfer replies are the
    // ones queued here.
    radio.faults.noEot = true;
    ASSERT_TRUE(engine.start(now));
    air.deliver(engine, now);
    ASSERT_TRUE(engine.sendCurrentBlock());
    air.deliver(engine, now);
    ASSERT_EQ(engine.acknowledgedBlocks(), 1u);

    // The right count, but only block 1 was taken; then another radio's, and
    // the target's with the wrong count.
    test::queueReply(air.replies, kTarget, ebl::kEot, 4, 0, 200);
    test::queueReply(air.replies, FakeEblRadio::kForeignEui, ebl::kEot, 4, 0, 200);
    test::queueReply(air.replies, kTarget, ebl::kEot, 3, 0, 200);
    air.deliver(engine, now);
    EXPECT_FALSE(engine.succeeded());
    EXPECT_TRUE(engine.running());
    EXPECT_TRUE(
        view.has("Ignored ACK EOT: SN:124076833 Total Blocks:4 (1 of 4 blocks acknowledged)"));
    EXPECT_FALSE(view.has("OTA BOOTLOAD SUCCESS ON "));
    EXPECT_EQ(logText("VEL EMX EBL.log").find("verified"), std::string::npos);

    // Blocks 2 to 4, each sent by hand and acknowledged before the next.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(engine.sendCurrentBlock());
        air.deliver(engine, now);
    }
    EXPECT_EQ(engine.acknowledgedBlocks(), 4u);
    // The same reply that was ignored above; it now counts because all 4 blocks are acknowledged.
    test::queueReply(air.replies, kTarget, ebl::kEot, 4, 0, 200);
    air.deliver(engine, now);
    EXPECT_TRUE(engine.succeeded());
    EXPECT_NE(logText("VEL EMX EBL.log").find("4 blocks verified 100% complete"),
              std::string::npos);
}

// The updater picks its radios from the node list and talks to them over the air, so radio()
// registers each one in both under the same address.
class EblAutoTest : public EblTest {
  protected:
    // The shift binds tighter than the OR: the prefix fills the upper 32 bits and the serial the
    // lower. The ull suffix is needed, since a 32-bit value cannot be shifted by 32.
    static uint64_t eui(uint32_t serial) { return 0x34C69A00ull << 32 | serial; }
    FakeEblRadio& radio(uint32_t serial, uint16_t major, uint16_t minor, int16_t rss) {
        auto* n = nodes.addNode(std::make_unique<TZigbeeETRX>(InverterMac::fromValue(eui(serial)),
                                                              TZigbeeETRX::Inverter));
        n->setVersion(major, minor);
        n->setLink(rss);
        return air.add(eui(serial));
    }
    // The clock moves before the tick, and replies are delivered after it, so a transfer started
    // by a tick can finish within the same second.
    void seconds(int n) {
        for (int i = 0; i < n; ++i) {
            now += 1000;
            engine.secondTick(now);
            air.deliver(engine, now);
        }
    }
    // Starts in a row to one radio count once, so retries do not lengthen the list; a radio
    // started again after another one appears twice.
    std::vector<uint64_t> startedOrder() const {
        std::vector<uint64_t> out;
        for (const auto& f : air.sent)
            if (f.cm1 == ebl::kStart && (out.empty() || out.back() != f.eui))
                out.push_back(f.eui);
        return out;
    }
};

TEST_F(EblAutoTest, UpdatesEveryOldEnoughStrongEnoughRadioStrongestFirst) {
    engine.setFirmwarePath(writeImage("image.ebl", pattern(8 * 64)));
    // The radio at 70 is added before the one at 90, so the expected order can only come from
    // signal strength. Version 1.20 is left out despite the best signal, and 49 is too weak
    // despite the oldest version.
    FakeEblRadio& atLimit = radio(200000001, 1, 15, 70);
    FakeEblRadio& strongest = radio(200000002, 1, 10, 90);
    FakeEblRadio& weak = radio(200000003, 1, 0, 49);
    FakeEblRadio& newer = radio(200000004, 1, 20, 95);
    engine.setRun(true);
    seconds(12);

    EXPECT_EQ(startedOrder(), (std::vector<uint64_t>{eui(200000002), eui(200000001)}));
    EXPECT_EQ(strongest.starts, 1);
    EXPECT_EQ(atLimit.starts, 1);
    EXPECT_EQ(weak.starts, 0);
    EXPECT_EQ(newer.starts, 0);
    EXPECT_EQ(engine.autoControl().doneCount, 2);
    EXPECT_EQ(nodes.findNode(InverterMac::fromValue(eui(200000001)))->versionNumber, 200);
    EXPECT_EQ(view.runLines.back(), "200000001 OK 2");
}

TEST_F(EblAutoTest, ARadioThatAlwaysFailsIsGivenUpAndSkippedUntilRunIsClickedAgain) {
    engine.setFirmwarePath(writeImage("image.ebl", pattern(8 * 64)));
    // The failing radio has the stronger signal and goes first, so the good one is reached only if
    // the updater gives up on it.
    FakeEblRadio& bad = radio(300000001, 1, 0, 95);
    FakeEblRadio& good = radio(300000002, 1, 0, 60);
    bad.faults.alwaysNak = true;
    engine.setRun(true);
    seconds(120);

    EXPECT_EQ(bad.starts, Auto_EBL_Control::kMaxTries);
    // At least one cancel for each failed try.
    EXPECT_GE(bad.cancels, Auto_EBL_Control::kMaxTries);
    EXPECT_TRUE(engine.failedRadio(eui(300000001)));
    EXPECT_TRUE(view.has("ABORT: 300000001 "));
    EXPECT_EQ(good.starts, 1);
    EXPECT_EQ(engine.autoControl().doneCount, 1);
    EXPECT_EQ(engine.autoControl().state, Auto_EBL_Control::State::Idle);

    // Switching run on again clears the failed mark, and one second is enough for a new start.
    engine.setRun(true);
    seconds(1);
    EXPECT_EQ(bad.starts, Auto_EBL_Control::kMaxTries + 1);
}

TEST_F(EblAutoTest, AStalledTransferIsCancelledAndStartedAgain) {
    engine.setFirmwarePath(writeImage("image.ebl", pattern(8 * 64)));
    FakeEblRadio& r = radio(400000001, 1, 0, 80);
    r.faults.lostAcks = {3};
    engine.setRun(true);
    seconds(1);
    ASSERT_EQ(r.starts, 1);
    // The stall limit and the wait after the cancel, each with one second more for the tick that
    // notices it has passed.
    seconds(Auto_EBL_Control::kStallSeconds + 1 + Auto_EBL_Control::kCancelWaitSeconds + 1);
    EXPECT_EQ(r.cancels, 1);
    // The second try begins with a new start frame and sends the file from the beginning.
    EXPECT_EQ(r.starts, 2);
    EXPECT_EQ(engine.autoControl().doneCount, 1);
    EXPECT_EQ(received(r, 8 * 64), pattern(8 * 64));
}

} // namespace
} // namespace vel
