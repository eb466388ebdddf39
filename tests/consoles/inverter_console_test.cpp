// The inverter console's logic: VID reads and writes, sequences and their
// retries on an injected clock, the PIC24 page's checks.
#include <gtest/gtest.h>

#include "base/options.h"
#include "consoles/console_fixture.h"
#include "consoles/inverter_console.h"
#include "firmware/hex_fixture.h"
#include "support/scratch_logs.h"

namespace vel {
namespace {

using test::RecordingCommands;
using test::RecordingConsoleView;

constexpr InverterMac kMac{110076862, 0x34C69A00};

class ConsoleTest : public ::testing::Test {
  protected:
    // The clock handed to the console reads now_ at each call, so a test moves the console's time
    // by changing that member.
    ConsoleTest()
        : logs_(options(), "console_"), console_(commands_, view_, [this] { return now_; }) {
        console_.openFor(kMac);
        console_.setEnabled(true);
    }
    // Plays the inverter's answer to a read. Nothing replies by itself, so a sequence advances
    // only when a test calls this or ack().
    void reply(uint8_t vid, const std::string& value) {
        console_.vidReadReply(kMac.serial, vid, value.c_str(), int(value.size()));
    }
    void ack(uint8_t vid) { console_.vidWriteAck(kMac.serial, vid, "", 3); }
    // Flattens the requests into one string in sending order: a write of "0" to '1' gives "1=0 ",
    // a read of 'k' gives "Rk ".
    std::string order() const {
        std::string s;
        for (const auto& r : commands_.sent)
            s += r.kind == 'W' ? std::string(1, char(r.vid)) + "=" + r.text + " "
                               : std::string(1, r.kind) + std::string(1, char(r.vid)) + " ";
        return s;
    }
    size_t reads() const {
        size_t n = 0;
        for (const auto& r : commands_.sent)
            n += r.kind == 'R';
        return n;
    }
    // Moves the clock before each tick, so the tick already sees the new second.
    void seconds(int n) {
        for (int i = 0; i < n; ++i) {
            now_ += 1000;
            console_.secondTick();
        }
    }

    test::ScratchLogs logs_;
    RecordingCommands commands_;
    RecordingConsoleView view_;
    uint64_t now_ = 5000;
    // Declared after the sender, the view and the clock value, so they are built before it and
    // destroyed after it.
    InverterConsole console_;
};

TEST_F(ConsoleTest, OpeningSetsCaptionAndReadsFillTheirFields) {
    EXPECT_EQ(view_.caption, "Inverter SN 110076862");
    EXPECT_EQ(view_.texts["serial_text"], "SN 110076862");
    console_.readVid('6');
    ASSERT_EQ(commands_.sent.size(), 1u);
    EXPECT_EQ(commands_.sent[0].eui, kMac.value());
    EXPECT_TRUE(view_.has(ConsoleMemo::Geo, "DoZozi query for VERSION"));

    reply('3', "1808");
    EXPECT_EQ(view_.combos["Country"], 5); // "HAWAII-1808"
    EXPECT_TRUE(view_.has(ConsoleMemo::Geo, "COUNTRY-CODE: 1808 Country: HAWAII"));
    reply('k', "4096");
    EXPECT_EQ(view_.texts["Slow_Rate"], "4096");
    EXPECT_TRUE(view_.has(ConsoleMemo::Geo, "VID_SLOW_CHANGE_RATE..........4096  Size=6"));
    reply('j', "250");
    EXPECT_EQ(view_.texts["power_limit_geo"], "250");
    reply('6', "M300 2.31");
    EXPECT_TRUE(view_.has(ConsoleMemo::Geo, "Serial no. SN 110076862  M300 2.31"));

    // Another inverter's reply, or one while the console is disabled, changes nothing.
    console_.vidReadReply(kMac.serial + 1, 'k', "1", 1);
    console_.setEnabled(false);
    reply('k', "2");
    EXPECT_EQ(console_.value('k'), "4096");
}

TEST_F(ConsoleTest, GeoAutoWriteGoesOutInOrderEachAfterItsAcknowledgement) {
    // Country index 5 goes out as code 1808 on '3', the 1 on 'e' and "280" on 'j', framed by '1'=0
    // at the start and '1'=1 at the end.
    ASSERT_TRUE(console_.autoWriteGeo(5, 1, "280"));
    EXPECT_EQ(order(), "1=0 ");
    ack('1');
    ack('3');
    ack('e');
    ack('j');
    EXPECT_EQ(order(), "1=0 3=1808 e=1 j=280 1=1 ");
    // The closing '1'=1 has been sent but not acknowledged, so the sequence still counts as
    // running until the next ack.
    EXPECT_TRUE(console_.writeSequencer().active);
    ack('1');
    EXPECT_FALSE(console_.writeSequencer().active);
    EXPECT_TRUE(view_.has(ConsoleMemo::Geo, "START/STOP GEO COUNTRY  LINE: 1842"));
    EXPECT_TRUE(view_.has(ConsoleMemo::Geo, "VEL Auto write complete for tab 1"));
    EXPECT_NE(logs_.readFile(logs_.folder() / "logs" / "Log" / "Pic24" / "VEL-VID-Write.log")
                  .find("Auto write COUNTRY-CODE [1808]"),
              std::string::npos);

    // An empty country selection is left out instead of sending garbage.
    commands_.sent.clear();
    ASSERT_TRUE(console_.autoWriteGeo(-1, 0, "300"));
    ack('1');
    ack('e');
    ack('j');
    ack('1');
    EXPECT_EQ(order(), "1=0 e=0 j=300 1=1 ");
    // One malformed number refuses the call; "30x" is not cut down to 30.
    EXPECT_FALSE(console_.autoWriteGeo(1, 0, "30x"));
}

TEST_F(ConsoleTest, TuningChainFollowsTheCheckBoxes) {
    // Unchecks every link first, so that the result depends only on the two boxes set below and
    // not on their defaults.
    for (const auto& link : tuningChain())
        console_.setTuningChecked(link.vid, false);
    console_.setTuningChecked('k', true);
    console_.setTuningChecked('j', true);
    view_.page = 2;
    ASSERT_TRUE(console_.autoReadTuning());
    reply('k', "4096");
    reply('j', "300");
    EXPECT_EQ(order(), "Rk Rj ");
    EXPECT_FALSE(console_.readSequencer().active);

    commands_.sent.clear();
    // 'i' is passed empty but its box is unchecked, so it neither goes out nor blocks the write.
    // 'j' is checked without an entry and goes out as 300, the value replied above.
    ASSERT_TRUE(console_.autoWriteTuning({{'k', "4000"}, {'i', ""}}));
    ack('1');
    ack('k');
    ack('j');
    ack('u');
    EXPECT_EQ(order(), "1=0 k=4000 j=300 u=1 ");
    EXPECT_TRUE(view_.has(ConsoleMemo::Tuning, "[P24 ack] read flash eprom"));
    // A checked field that is empty or not a number refuses the whole write.
    commands_.sent.clear();
    EXPECT_FALSE(console_.autoWriteTuning({{'k', ""}}));
    EXPECT_FALSE(console_.autoWriteTuning({{'k', "12a"}}));
    // Not even the opening '1'=0 may go out: the fields are checked before the first write.
    EXPECT_TRUE(commands_.sent.empty());
    EXPECT_TRUE(view_.has(ConsoleMemo::Tuning, "is not a number"));

    for (const auto& link : tuningChain())
        console_.setTuningChecked(link.vid, false);
    EXPECT_FALSE(console_.autoReadTuning());
    EXPECT_TRUE(commands_.sent.empty());
}

TEST_F(ConsoleTest, SilentInverterIsAskedAgainEverySixSecondsThenTheSequenceEnds) {
    // The first read goes out at once. Retries follow at seconds 6, 12, 18 and 24, and the
    // sequence gives up at second 30.
    ASSERT_TRUE(console_.autoReadGeo());
    seconds(5);
    EXPECT_EQ(reads(), 1u);
    for (int retry = 1; retry <= 4; ++retry) {
        seconds(1);
        EXPECT_EQ(reads(), 1u + retry) << retry;
        EXPECT_EQ(
            view_.count(ConsoleMemo::Geo, "**** AUTO RETRY=" + std::to_string(retry) + " ****"), 3);
        // A retry repeats the unanswered request; the sequence does not move on to 'e' without a
        // reply to '3'.
        EXPECT_EQ(commands_.sent.back().vid, '3');
        // Skipped after the fourth retry, because the six seconds after the loop cover that last
        // wait in full.
        if (retry < 4)
            seconds(5);
    }
    seconds(6);
    EXPECT_TRUE(view_.has(ConsoleMemo::Geo, "**** AUTO RETRY TIMEOUT"));
    EXPECT_TRUE(view_.has(ConsoleMemo::Geo, "NODE HAS NOT RESPONDED AFTER 4 ATTEMPTS"));
    EXPECT_FALSE(console_.readSequencer().active);

    // A responsive inverter: '3', 'e', 'j', and the memo goes to the read log.
    commands_.sent.clear();
    // A timed-out sequence leaves nothing behind that blocks a new one, which begins at '3' again.
    ASSERT_TRUE(console_.autoReadGeo());
    reply('3', "44");
    reply('e', "0");
    reply('j', "300");
    EXPECT_EQ(order(), "R3 Re Rj ");
    EXPECT_NE(logs_.readFile(logs_.folder() / "logs" / "Log" / "Pic24" / "VEL-VID-Read.log")
                  .find("VEL Auto read sequence complete for tab 1"),
              std::string::npos);
}

TEST_F(ConsoleTest, MpptValuesAreCheckedBeforeTheyAreSent) {
    view_.page = 5;
    // The argument is a list index, not a percentage: 24 selects 75, and 30 and -1 are refused
    // below.
    EXPECT_TRUE(console_.mpptUp(24)); // "75%"
    EXPECT_EQ(commands_.sent.back().text, "MPPT UP 75");
    EXPECT_EQ(commands_.sent.back().cm1, znet::kPic24ConsoleIo);
    // Taken after the accepted command, so the four refused calls must leave the count unchanged.
    const size_t sent = commands_.sent.size();
    EXPECT_FALSE(console_.mpptUp(30));
    EXPECT_FALSE(console_.mpptUp(-1));
    EXPECT_FALSE(console_.mpptRampDelay(0));
    EXPECT_FALSE(console_.mpptProfile(-1));
    EXPECT_EQ(commands_.sent.size(), sent);
    EXPECT_TRUE(view_.has(ConsoleMemo::P24cout, "Error: Invalid ramp"));
}

TEST_F(ConsoleTest, ShortFramesAreNotReadPastTheirEnd) {
    // A keep-alive and remote-call replies that claim more data than they carry.
    std::vector<uint8_t> frame(18 + 10, 0);
    // The address is stored lowest byte first and has to match the console's target.
    for (int i = 0; i < 8; ++i)
        frame[size_t(i)] = uint8_t(kMac.value() >> (8 * i));
    frame[14] = znet::kKeepAlive;
    frame[16] = 200;
    // Claims 64 data bytes, while only 10 follow the 18-byte header.
    frame[17] = 64;
    console_.znetPacket(frame.data(), int(frame.size()));
    EXPECT_EQ(view_.texts["Text_rssi"], "46");
    // count() rather than [], which would create the entry whose absence is being checked.
    EXPECT_EQ(view_.texts.count("p24_dash1"), 0u);
    for (uint8_t call : {5, 16}) {
        frame[14] = znet::kRemoteCall;
        frame[15] = call;
        console_.znetPacket(frame.data(), int(frame.size()));
    }
    EXPECT_FALSE(view_.has(ConsoleMemo::Geo, "DC TELEM"));

    // A full keep-alive fills the dashboards.
    std::vector<uint8_t> full(18 + 64, 0);
    // Copies the header only. The loop above left the remote-call code in byte 14, so it is set
    // back to keep-alive next.
    std::copy(frame.begin(), frame.begin() + 18, full.begin());
    full[14] = znet::kKeepAlive;
    full[17] = 64;
    // Data bytes 6 and 7 are the two parts of the version shown, 3 and 12 giving "v3.12".
    full[18 + 6] = 3;
    full[18 + 7] = 12;
    // (212 - 32) * 5 / 9 = 100, the Celsius value expected in the text.
    full[18 + 28] = 212; // 212 F
    console_.znetPacket(full.data(), int(full.size()));
    EXPECT_EQ(view_.texts["p24_dash1"].rfind("   PIC24   v3.12", 0), 0u);
    EXPECT_NE(view_.texts["dash_pwm_text"].find("TEMP 212-F  100-C"), std::string::npos);
}

TEST_F(ConsoleTest, TargetCannotChangeDuringAnUpgrade) {
    auto& ota = console_.upgrade();
    const auto path = (logs_.folder() / "fw.hex").string();
    test::writeFile(path, test::hexImage(96));
    ota.setFirmwarePath(path);
    ota.settings.autoTransfer = false;
    ASSERT_TRUE(ota.startTransfer(now_));
    EXPECT_FALSE(console_.setTargetMac(0x34C69A0000000001ull));
    // A refused change must leave the old target in place, or the rest of the transfer would go to
    // another inverter.
    EXPECT_EQ(console_.serial(), kMac.serial);
    EXPECT_TRUE(view_.has(ConsoleMemo::Pic24, "Set MAC refused"));

    // Hidden or not, the poll runs the transfer's time-outs.
    console_.setEnabled(false);
    const size_t before = commands_.sent.size();
    // 300 ms without an answer is enough for the next poll to send again, which the higher count
    // shows.
    now_ += 300;
    console_.poll();
    EXPECT_GT(commands_.sent.size(), before);
    // Stopping the transfer lifts the refusal, so the same address is accepted now.
    ota.stopTransfer(now_);
    EXPECT_TRUE(console_.setTargetMac(0x34C69A0000000001ull));
}

} // namespace
} // namespace vel
