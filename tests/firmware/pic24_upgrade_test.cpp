// The over-the-air upgrade engine against a scripted bootloader, on an
// injected clock.
#include <sstream>

#include <gtest/gtest.h>

#include "base/options.h"
#include "firmware/hex_fixture.h"
#include "firmware/pic24_upgrade.h"
#include "firmware/upgrade_fixture.h"
#include "support/scratch_logs.h"

namespace vel {
namespace {

using test::RecordingSender;
using test::RecordingView;
using test::znetPayload;
using Stage = Pic24Upgrade::Stage;
using Outcome = Pic24Upgrade::Outcome;

constexpr uint64_t kTarget = 0x34C69A00068FA3BEull; // serial 110076862
constexpr uint64_t kOther = 0x34C69A00068FA3BFull;

class UpgradeTest : public ::testing::Test {
  protected:
    UpgradeTest() : logs_(options(), "ota_"), ota_(sender_, view_) {
        ota_.setTarget(kTarget);
        ota_.settings.autoErase = true;
        ota_.settings.autoTransfer = true;
        setImage(test::hexImage(96)); // PC 0x1000..0x10BF: 8 blocks after rounding
    }
    void setImage(const std::string& text) {
        const auto path = (logs_.folder() / "fw.hex").string();
        test::writeFile(path, text);
        ota_.setFirmwarePath(path);
    }
    void rx(uint8_t cm1, uint8_t cm2 = 0, uint16_t par1 = 0, uint16_t par2 = 0,
            std::vector<uint8_t> data = {}, uint64_t from = kTarget, uint8_t status = 0) {
        const auto bytes = znetPayload(from, cm1, cm2, par1, par2, std::move(data), status);
        const auto p = ZNetPacket::parse(bytes.data(), int(bytes.size()));
        ASSERT_TRUE(p);
        ota_.handlePacket(*p, now_);
    }
    // Start, running confirmation, erase confirmation: the first block goes out.
    void runToTransfer() {
        ota_.startBootloader(now_);
        rx(znet::kPic24BootloadStart, 2);
        rx(znet::kPic24EraseFlash);
        ASSERT_EQ(ota_.stage(), Stage::Transferring);
    }
    // Acknowledges each block as it is sent, until none is left in flight.
    void ackAll(uint32_t skipLast = 0) {
        for (int guard = 0; guard < 5000 && ota_.transferring(); ++guard) {
            const auto blocks = sender_.of(znet::kPic24BootloadData);
            const uint32_t bid = blocks.back().par1;
            if (bid == ota_.acknowledgedBlock())
                break; // held back (stop at 99%)
            if (skipLast && bid == ota_.totalBlocks() && skipLast-- > 0) {
                tick(250);
                continue;
            }
            now_ += 20;
            rx(znet::kPic24Write64Ack, 0, uint16_t(bid));
        }
    }
    void tick(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 10) {
            now_ += 10;
            ota_.checkTimeouts(now_);
        }
    }

    test::ScratchLogs logs_;
    RecordingSender sender_;
    RecordingView view_;
    Pic24Upgrade ota_;
    uint64_t now_ = 1000000;
};

TEST_F(UpgradeTest, WholeUpgradeSendsTheImageBlocksVerifiesAndAcknowledgesTheBoot) {
    runToTransfer();
    ackAll();
    ASSERT_EQ(ota_.stage(), Stage::Verifying);

    // Blocks 1..8, each the 64 file bytes of its 32 PC addresses, in order.
    const auto blocks = sender_.of(znet::kPic24BootloadData);
    ASSERT_EQ(blocks.size(), 8u);
    TPic24HexFile hex;
    ASSERT_EQ(hex.compile(ota_.firmwarePath(), nullptr, false), 0);
    uint32_t checksum = 0;
    for (uint32_t n = 1; n <= 8; ++n) {
        const auto& b = blocks[n - 1];
        EXPECT_EQ(b.par1, n);
        EXPECT_EQ(b.par2, 8);
        EXPECT_EQ(b.eui, kTarget);
        ASSERT_EQ(b.data.size(), 64u);
        for (uint32_t i = 0; i < 32; ++i) {
            const uint16_t cell = hex.image().cell(0x0FE0 + 32 * n + i);
            EXPECT_EQ(b.data[2 * i], cell & 0xFF);
            EXPECT_EQ(b.data[2 * i + 1], cell >> 8);
        }
        for (uint8_t byte : b.data)
            checksum += byte;
    }
    // Instruction k of the file is k, k+1, k+2, 0: blocks 1 and 2 hold 32 of them.
    EXPECT_EQ(blocks[0].data[4], 1);
    EXPECT_EQ(blocks[0].data[6], 3);
    EXPECT_EQ(blocks[7].data[60], 0xFF); // rounded up with erased flash

    const auto verify = sender_.of(znet::kPic24Verify);
    ASSERT_EQ(verify.size(), 1u);
    EXPECT_EQ(verify[0].par1, checksum & 0xFFFF);
    EXPECT_EQ(verify[0].par2, checksum >> 16);
    EXPECT_EQ(ota_.imageChecksum(), checksum);

    rx(znet::kPic24Verify);
    EXPECT_TRUE(RecordingView::has(view_.memos, "Acknowledge VERIFY OK"));
    rx(znet::kPic24AppBootOk);
    EXPECT_EQ(ota_.outcome(), Outcome::Succeeded);
    EXPECT_TRUE(RecordingView::has(view_.memos, "PIC 24FJ64GA004 BOOTLOAD UPDATE SUCCESS"));
    EXPECT_FALSE(RecordingView::has(view_.memos, "*** WARNING ***"));
    EXPECT_EQ(view_.clicks, 1);
    rx(znet::kPic24AppBootOk);
    const auto bootReplies = sender_.of(znet::kPic24AppBootOk);
    ASSERT_EQ(bootReplies.size(), 2u);
    EXPECT_EQ(bootReplies[1].cm2, 2);
    EXPECT_EQ(bootReplies[1].par1, 2);
    EXPECT_EQ(RecordingView::count(view_.memos, "ATTENTION"), 1);

    ota_.secondTick(now_); // the story log is flushed once a second
    const std::string log =
        logs_.readFile(logs_.folder() / "logs" / "Log" / "Pic24" / "Bootload.log");
    EXPECT_NE(log.find("P24 Total OTA Blocks....: 8"), std::string::npos) << log;
    EXPECT_NE(log.find("Last block acknowledged.: OK"), std::string::npos);
}

TEST_F(UpgradeTest, LostLastAcknowledgementSendsTheLastBlockAgainAndFinishes) {
    runToTransfer();
    ackAll(/*skipLast=*/1);
    EXPECT_EQ(ota_.stage(), Stage::Verifying);
    const auto blocks = sender_.of(znet::kPic24BootloadData);
    ASSERT_GE(blocks.size(), 9u);
    EXPECT_EQ(blocks[8].par1, 8); // block 8 sent again
    EXPECT_TRUE(RecordingView::has(view_.memos, "Ack timeout - Block=8 Addr:10E0  Retry=1"));
}

TEST_F(UpgradeTest, AcknowledgementsThatDoNotFitAreIgnored) {
    runToTransfer();
    for (uint16_t b = 1; b <= 5; ++b)
        rx(znet::kPic24Write64Ack, 0, b);
    ASSERT_EQ(sender_.of(znet::kPic24BootloadData).back().par1, 6);
    const size_t sent = sender_.sent.size();

    rx(znet::kPic24Write64Ack, 0, 4); // stale
    EXPECT_TRUE(RecordingView::has(view_.active, "<Ack Block 4 Sequence Error> 6"));
    rx(znet::kPic24Write64Ack, 0, 8); // never sent: must not finish the transfer
    rx(znet::kPic24Write64Ack, 0, 0xFFFF);
    rx(znet::kPic24Write64Ack, 0, 6, 0, {}, kOther); // another inverter (the console filters
                                                     // by EUI before the engine)
    rx(znet::kPic24BootloadStart, 2);                // a repeated confirmation must not erase again
    rx(znet::kPic24EraseFlash);                      // nor restart the transfer
    EXPECT_EQ(sender_.sent.size(), sent);
    EXPECT_EQ(ota_.stage(), Stage::Transferring);
    EXPECT_EQ(ota_.acknowledgedBlock(), 5u);
    EXPECT_EQ(sender_.of(znet::kPic24EraseFlash).size(), 1u);
}

TEST_F(UpgradeTest, SilentInverterGetsTheRetriesThenTheTransferStops) {
    runToTransfer();
    tick(100 * 200 + 1000);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).size(), 101u); // first send + 100 retries
    EXPECT_EQ(ota_.outcome(), Outcome::Failed);
    EXPECT_EQ(ota_.stage(), Stage::Idle);
    EXPECT_EQ(sender_.sent.back().cm1, znet::kPic24BootloadStop);
    EXPECT_TRUE(RecordingView::has(view_.memos, "OTA transfer stop"));
    EXPECT_FALSE(view_.barVisible);

    // Unicast: 2 s between tries, and the long retry budget.
    sender_.sent.clear();
    ota_.settings.unicast = true;
    runToTransfer();
    tick(1990);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).size(), 1u);
    tick(20);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).size(), 2u);
    EXPECT_TRUE(sender_.sent.back().unicast);
}

TEST_F(UpgradeTest, VerifyAndBootHaveTimeOuts) {
    runToTransfer();
    ackAll();
    tick(Pic24Upgrade::kVerifyTimeoutMs * (Pic24Upgrade::kVerifyRetries + 1) + 100);
    EXPECT_EQ(sender_.of(znet::kPic24Verify).size(), 1u + Pic24Upgrade::kVerifyRetries);
    EXPECT_EQ(ota_.outcome(), Outcome::Failed);
    EXPECT_NE(ota_.failure().find("verify"), std::string::npos);

    runToTransfer();
    ackAll();
    rx(znet::kPic24Verify);
    tick(Pic24Upgrade::kBootTimeoutMs + 100);
    EXPECT_EQ(ota_.outcome(), Outcome::Failed);
    EXPECT_NE(ota_.failure().find("boot"), std::string::npos);
}

// A boot report is the success of the transfer whose verify it follows, and
// of no other: a late one from the last upgrade arriving mid-transfer, or
// one after the verify has failed, changes nothing.
TEST_F(UpgradeTest, BootReportsCountOnlyForTheVerifyOfTheirOwnTransfer) {
    runToTransfer();
    ackAll();
    rx(znet::kPic24Verify);
    rx(znet::kPic24AppBootOk);
    ASSERT_EQ(ota_.outcome(), Outcome::Succeeded);

    runToTransfer();
    rx(znet::kPic24Write64Ack, 0, 1);
    const auto replies = sender_.of(znet::kPic24AppBootOk).size();
    rx(znet::kPic24AppBootOk);
    EXPECT_EQ(ota_.stage(), Stage::Transferring);
    EXPECT_EQ(ota_.outcome(), Outcome::None);
    EXPECT_EQ(sender_.of(znet::kPic24AppBootOk).size(), replies);
    EXPECT_TRUE(RecordingView::has(view_.pic24, "P24 boot report ignored"));

    // This transfer's verify goes unanswered until the retries run out.
    ackAll();
    tick(Pic24Upgrade::kVerifyTimeoutMs * (Pic24Upgrade::kVerifyRetries + 1) + 100);
    ASSERT_EQ(ota_.outcome(), Outcome::Failed);
    rx(znet::kPic24AppBootOk);
    EXPECT_EQ(ota_.outcome(), Outcome::Failed);
    EXPECT_EQ(sender_.of(znet::kPic24AppBootOk).size(), replies + 1); // answered all the same
    EXPECT_EQ(RecordingView::count(view_.memos, "BOOTLOAD UPDATE SUCCESS"), 1);
}

TEST_F(UpgradeTest, BootReportBeforeTheVerifyIsConfirmed) {
    // The console takes it as the success it is for the inverter, and sends
    // no more verifies to a running application.
    runToTransfer();
    ackAll();
    now_ += 500;
    rx(znet::kPic24AppBootOk);
    EXPECT_EQ(ota_.outcome(), Outcome::Succeeded);
    EXPECT_FALSE(ota_.verifyConfirmed());
    tick(Pic24Upgrade::kVerifyTimeoutMs * 2);
    EXPECT_EQ(sender_.of(znet::kPic24Verify).size(), 1u);

    // A driver that promises a verified image fails the upgrade instead.
    ota_.settings.bootNeedsVerify = true;
    runToTransfer();
    ackAll();
    now_ += 500;
    rx(znet::kPic24AppBootOk);
    EXPECT_EQ(ota_.outcome(), Outcome::Failed);
    EXPECT_NE(ota_.failure().find("verify not confirmed"), std::string::npos);
    EXPECT_EQ(RecordingView::count(view_.memos, "BOOTLOAD UPDATE SUCCESS"), 1);
    tick(Pic24Upgrade::kVerifyTimeoutMs * 2);
    EXPECT_EQ(sender_.of(znet::kPic24Verify).size(), 2u);

    // Confirmed first, the same report is a success for every driver.
    runToTransfer();
    ackAll();
    rx(znet::kPic24Verify);
    rx(znet::kPic24AppBootOk);
    EXPECT_EQ(ota_.outcome(), Outcome::Succeeded);
    EXPECT_TRUE(ota_.verifyConfirmed());
}

TEST_F(UpgradeTest, UnusableImagesAreRefusedBeforeAnythingIsSent) {
    std::string bad = test::hexImage(96);
    bad[bad.find(":10", 60) + 12] ^= 1; // a wrong digit in a later record: checksum mismatch
    const std::string notAt1000 = test::hexRecord(0x2040, 0, test::counting(16)) + "\r\n";
    for (const std::string& text : {bad, notAt1000, std::string()}) {
        setImage(text);
        sender_.sent.clear();
        EXPECT_FALSE(ota_.startTransfer(now_));
        EXPECT_TRUE(sender_.sent.empty());
        EXPECT_EQ(ota_.outcome(), Outcome::Failed);
        EXPECT_TRUE(RecordingView::has(view_.memos, "Firmware file fatal error"));
    }
    EXPECT_TRUE(RecordingView::has(view_.pic24, "**** Fatal Error **** Start address not 0x1000"));
    EXPECT_TRUE(RecordingView::has(view_.pic24, "bad records"));
}

TEST_F(UpgradeTest, StopAt99HoldsTheLastBlocksUntilFinish) {
    setImage(test::hexImage(16 * 40 - 32)); // 40 blocks after rounding
    ota_.settings.stopAt99 = true;
    runToTransfer();
    ASSERT_EQ(ota_.totalBlocks(), 40u);
    ackAll();
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).back().par1, 38);
    EXPECT_TRUE(RecordingView::has(view_.active, "ACK 38 debug STOP @ 38"));
    EXPECT_TRUE(ota_.transferring());
    tick(1000);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).back().par1, 38);
    ota_.finish(now_);
    EXPECT_TRUE(RecordingView::has(view_.memos, "Finish Warning Block=26 Total=40"));
    EXPECT_EQ(ota_.stage(), Stage::Verifying);
}

TEST_F(UpgradeTest, DebugStepsSendOnlyOnRequestAndNeverBelowBlockOne) {
    ota_.debugStep(1, now_); // switches step mode on and prepares the transfer
    EXPECT_TRUE(ota_.stepMode());
    EXPECT_TRUE(sender_.of(znet::kPic24BootloadData).empty());
    ota_.debugStep(1, now_);
    ota_.debugStep(1, now_);
    ota_.debugStep(-4, now_);
    const auto blocks = sender_.of(znet::kPic24BootloadData);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2].par1, 1); // clamped
    EXPECT_EQ(ota_.currentBlock(), 2u);
    tick(5000); // no resends in step mode
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).size(), 3u);
    rx(znet::kPic24Write64Ack, 0, 2);
    EXPECT_TRUE(RecordingView::has(view_.memos, "ACK 2 debug step wait state"));
}

TEST_F(UpgradeTest, TurboReleasesBlocksOnUsbAndSpeedAcknowledgements) {
    ota_.settings.turbo1 = true;
    setImage(test::hexImage(16 * 40 - 32));
    runToTransfer();
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).back().cm2, 1);
    for (uint16_t b = 1; b <= 4; ++b)
        rx(znet::kUsbBootloadDataAck, 0, b);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).size(), 5u);
    rx(znet::kPic24SpeedAck, 0, 5);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).size(), 6u);
    rx(znet::kPic24SpeedAck, 0, 30); // not sent yet: ignored
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).size(), 6u);
    // Write acks of earlier blocks while later ones are in flight send nothing.
    rx(znet::kPic24Write64Ack, 0, 1);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadData).size(), 6u);
    ackAll();
    EXPECT_EQ(ota_.stage(), Stage::Verifying);
}

TEST_F(UpgradeTest, IndicatorsAndReadBack) {
    rx(znet::kPic24BootloadIdle, 0, 0, 0, {1, 7, 0x8D, 0x0E, 1}); // 3725 s
    EXPECT_EQ(view_.telem, " Ver 1.7   [ 1h 2m 5s ]   App=1");

    ota_.settings.logHex = true;
    runToTransfer();
    EXPECT_EQ(ota_.elapsedText(now_ + 500), "0m 0s 12%");
    EXPECT_TRUE(view_.barVisible);

    // Read-back of block 1 as sent, then a reply with a bogus block number
    // and more data than a block.
    const auto block1 = sender_.of(znet::kPic24BootloadData)[0].data;
    const auto reply = [&](uint16_t bid, std::vector<uint8_t> data) {
        const auto bytes = znetPayload(kTarget, znet::kRemoteCall, 2, bid, 8, std::move(data));
        ota_.handleRemoteReply(*ZNetPacket::parse(bytes.data(), int(bytes.size())), now_);
    };
    reply(1, block1);
    EXPECT_TRUE(RecordingView::has(view_.active, "<ACK> FLASH READ BID:1 of 8 SIZE:64"));
    EXPECT_FALSE(RecordingView::has(view_.active, "ERROR"));
    auto changed = block1;
    changed[3] ^= 0xFF;
    reply(1, changed);
    EXPECT_TRUE(RecordingView::has(view_.active, "*** ERROR *** [3]FF,0 "));
    reply(60000, std::vector<uint8_t>(80, 0xAB));
    EXPECT_TRUE(RecordingView::has(view_.active, "<ACK> FLASH READ BID:60000 of 8 SIZE:80"));
}

TEST_F(UpgradeTest, ContinuousTestStartsTheNextCycleAfterItsDelay) {
    ota_.settings.continuous = true;
    ota_.settings.continuousDelay = 2;
    runToTransfer();
    ackAll();
    rx(znet::kPic24Verify);
    rx(znet::kPic24AppBootOk);
    ASSERT_EQ(ota_.outcome(), Outcome::Succeeded);
    EXPECT_TRUE(RecordingView::has(view_.pic24, "Continuous start delay 2"));
    ota_.secondTick(now_ += 1000);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadStart).size(), 1u);
    ota_.secondTick(now_ += 1000);
    EXPECT_EQ(sender_.of(znet::kPic24BootloadStart).size(), 2u);
    EXPECT_EQ(ota_.cycle(), 1u);
    EXPECT_TRUE(RecordingView::has(view_.memos, "(Test# 1)"));
    // With automatic erase and transfer the whole upgrade runs again.
    rx(znet::kPic24BootloadStart, 2);
    rx(znet::kPic24EraseFlash);
    EXPECT_EQ(ota_.stage(), Stage::Transferring);
}

TEST(ZNetPacketTest, DataLengthIsCheckedAgainstTheFrame) {
    auto bytes = znetPayload(kTarget, 26, 0, 0, 0, std::vector<uint8_t>(10, 7));
    bytes[17] = 64; // claims more than it carries
    const auto p = ZNetPacket::parse(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->dataLength, 10);
    EXPECT_EQ(p->word(8), 0x0707);
    EXPECT_EQ(p->word(9), 0x0007);
    EXPECT_EQ(p->byte(57), 0);
    EXPECT_FALSE(ZNetPacket::parse(bytes.data(), 17));
    EXPECT_EQ(p->serial(), 110076862u);
    EXPECT_EQ(znetCommandName(64), "PIC24_WRITE64_ACK");
    EXPECT_EQ(znetCommandName(8), "");
    EXPECT_EQ(znetCommandName(99), "Case Error get_EM250_Packet_Ascii");
}

} // namespace
} // namespace vel
