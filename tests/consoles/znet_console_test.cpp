// The radio console's logic: addresses, the USB radio's settings frames and
// port speeds, the bootloader watch on an injected clock, the frame dispatch
// with its length checks, the join log and the network keys.
#include <gtest/gtest.h>

#include "base/options.h"
#include "consoles/znet_console.h"
#include "consoles/znet_fixture.h"
#include "support/scratch_logs.h"

namespace vel {
namespace {

using test::radioFrame;

constexpr uint64_t kTarget = 0x34C69A00068FA3BEull;
// Differs from kTarget in the last bit alone, so the MAC filter has to compare the address down to
// its lowest byte.
constexpr uint64_t kOther = 0x34C69A00068FA3BFull;
constexpr uint64_t kUsb = 0x000D6F0000112233ull;
// The first four have sixteen characters, the length keyWrite accepts; the last has nine. Entries
// 1 to 3 differ only in their final two characters, so finding the right one takes a comparison of
// the whole key.
const std::vector<std::string> kKeys = {"QWIMBO-TRELKA-XZ", "MIRABEL-DUNOK-37", "MIRABEL-DUNOK-48",
                                        "MIRABEL-DUNOK-59", "SHORT-KEY"};

class RadioConsoleTest : public ::testing::Test {
  protected:
    // saved_ is copied before ScratchLogs gets hold of the options, so the destructor puts back
    // the values from before the test. The console reads the time from now_, which tests move by
    // hand. Setting up sends frames of its own, so the record is cleared last.
    RadioConsoleTest()
        : saved_(options()), logs_(options(), "radio_"),
          console_(radio_, view_, [this] { return now_; }) {
        console_.setHost(&host_);
        console_.setNetworkKeys(kKeys);
        console_.created();
        console_.setPanEui(kUsb);
        console_.open();
        console_.setTarget(kTarget);
        radio_.sent.clear();
    }
    ~RadioConsoleTest() override { options() = saved_; }

    void frame(const std::vector<uint8_t>& p) { console_.znetPacket(p.data(), int(p.size())); }
    void seconds(int n) {
        for (int i = 0; i < n; ++i) {
            now_ += 1000;
            console_.secondTick();
        }
    }
    // One poll after the jump and no second tick, for delays shorter than a second.
    void after(uint64_t ms) {
        now_ += ms;
        console_.poll();
    }

    Options saved_;
    test::ScratchLogs logs_;
    test::RecordingRadio radio_;
    test::RecordingRadioView view_;
    test::RecordingHost host_;
    uint64_t now_ = 10000;
    ZNetConsole console_;
};

TEST_F(RadioConsoleTest, TypedAndCalculatedMacsSetTargetSerialAndStoredText) {
    console_.macEdited("34C69A00068FA3BE");
    EXPECT_EQ(console_.targetEui(), kTarget);
    // The serial is the low 32 bits of the address in decimal: 0x068FA3BE = 110076862.
    EXPECT_EQ(view_.texts["StaticText_serial"], "110076862");
    EXPECT_EQ(view_.texts["Edit_serial"], "110076862");
    EXPECT_STREQ(options().zigbeeEuiOta, "34C69A00068FA3BE");

    console_.macEdited("1");
    // The way back: the number becomes the low half of the address under the prefix 34C69A00. Text
    // after the digits does not disturb the conversion, though the memo echoes it.
    console_.calculateMac("110076862 abc");
    EXPECT_EQ(console_.targetEui(), kTarget);
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "Serial: 110076862 abc  MAC: 34C69A00068FA3BE"));
    EXPECT_EQ(view_.texts["Edit_mac"], "34C69A00068FA3BE");
}

TEST_F(RadioConsoleTest, ChannelListSendsTheChannelAndOnlyTheFirstAckSelects) {
    // Index 5 stands for channel 15, and index 0 for unlocked, sent as 0. Both settings carry the
    // channel in cm2 and par1 alike; the read request is told apart by cm2 = 255.
    console_.channelLock(5); // "Chan 15"
    console_.channelLock(0); // "UNLOCKED"
    console_.channelRead();
    const auto f = radio_.frames();
    ASSERT_EQ(f.size(), 3u);
    for (const auto& s : f) {
        EXPECT_EQ(s.cm1, 10);
        EXPECT_TRUE(s.unicast);
        EXPECT_EQ(s.eui, kTarget);
    }
    EXPECT_EQ(f[0].cm2, 15);
    EXPECT_EQ(f[0].par1, 15);
    EXPECT_EQ(f[1].cm2, 0);
    EXPECT_EQ(f[1].par1, 0);
    EXPECT_EQ(f[2].cm2, 255);
    EXPECT_EQ(f[2].par1, 0);

    // The USB radio answers for itself: shown whatever the MAC filter says.
    frame(radioFrame(kUsb, 10, 15, 0));
    EXPECT_EQ(view_.combos["ComboBox_chan_lock"], 5);
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "Ack:  Radio chan set=15"));
    // Channel 20 would move the list to another entry if acks after the first still selected. It
    // is counted all the same, as channelAcks() shows.
    frame(radioFrame(kUsb, 10, 20, 0));
    EXPECT_EQ(view_.combos["ComboBox_chan_lock"], 5);
    EXPECT_EQ(console_.channelAcks(), 2);
}

TEST_F(RadioConsoleTest, UsbBaudListSendsIndexSwitchesThePortAndConfiguresTheRate) {
    // A row holds the index picked, the value sent and the port speed. Index 7 is the one not sent
    // as itself: it goes out as 1, with 115200.
    struct Case {
        int index;
        int sent;
        int baud;
    };
    for (const Case c :
         {Case{3, 3, 460800}, Case{0, 0, 19200}, Case{4, 4, 921600}, Case{7, 1, 115200}}) {
        radio_.sent.clear();
        console_.usbBaud(c.index);
        const auto f = radio_.frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].cm1, 11);
        EXPECT_EQ(f[0].cm2, c.sent);
        EXPECT_EQ(f[0].par1, c.sent);
        EXPECT_EQ(radio_.baud, c.baud);
        // The once-a-second pass would otherwise switch the port back.
        EXPECT_EQ(options().baud, Number(c.baud));
    }
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "baud=460800 460800 ndx=3"));
}

TEST_F(RadioConsoleTest, BaudToggleSendsOneAtLineThenSwitchesAfterTheDelay) {
    EXPECT_EQ(console_.baudToggleCaption(), "Set baud 19.2k");
    // The command leaves at the old speed and the port follows later; switching first would send
    // the line at a rate the radio is not using yet. Until the switch, holdsPortSpeed() is true.
    console_.toggleBaud();
    ASSERT_EQ(radio_.sent.size(), 1u);
    EXPECT_EQ(radio_.sent[0].kind, 'A');
    EXPECT_EQ(radio_.sent[0].text, "BAUD=19"); // the sender adds the one line end
    EXPECT_EQ(radio_.baud, 115200);
    EXPECT_TRUE(console_.holdsPortSpeed());
    after(50);
    EXPECT_EQ(radio_.baud, 115200);
    // 50 + 60 = 110 ms after the toggle, so the switch falls later than 50 ms and no later than
    // 110 ms.
    after(60);
    EXPECT_EQ(radio_.baud, 19200);
    EXPECT_FALSE(console_.holdsPortSpeed());
    EXPECT_EQ(options().baud, Number(19200));
    EXPECT_EQ(view_.texts["Button_set_baud"], "Set baud 115k ");
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "Baud rate set to 19200"));

    console_.toggleBaud();
    EXPECT_EQ(radio_.sent.back().text, "BAUD=115");
    after(200);
    EXPECT_EQ(radio_.baud, 115200);

    radio_.open = false;
    radio_.sent.clear();
    console_.toggleBaud();
    EXPECT_TRUE(radio_.sent.empty());
}

TEST_F(RadioConsoleTest, NetworkKeysMustBeSixteenCharactersAndStayOutOfLogs) {
    EXPECT_TRUE(console_.keyWrite(1));
    const auto f = radio_.frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].cm1, 2);
    EXPECT_EQ(f[0].cm2, 22);
    EXPECT_EQ(f[0].par1, 1);
    // Sixteen characters and a closing zero byte, 17 in all. The zero is added as a char because a
    // plain literal would end before it.
    EXPECT_EQ(f[0].text, std::string("MIRABEL-DUNOK-37") + '\0');
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "USB write key [UNICAST]  : 1 MIRABEL-DUNOK-37"));

    radio_.sent.clear();
    EXPECT_FALSE(console_.keyWrite(4)); // nine characters
    EXPECT_TRUE(radio_.sent.empty());
    // Eighteen characters, so the refusal is checked on the long side too. The call replaces the
    // whole list, which makes this entry 0.
    console_.setNetworkKeys({"A-KEY-OF-SEVENTEEN"});
    EXPECT_FALSE(console_.keyWrite(0));
    EXPECT_TRUE(radio_.sent.empty());

    // Acknowledged keys select their entry; the debug output never has a key.
    console_.setNetworkKeys(kKeys);
    const std::string key = "MIRABEL-DUNOK-48";
    frame(radioFrame(kUsb, 2, 22, 0, std::vector<uint8_t>(key.begin(), key.end())));
    EXPECT_EQ(view_.combos["ComboBoxKey1"], 2);
    const std::string unknown = "NOT-A-KNOWN-KEY!";
    frame(radioFrame(kUsb, 2, 22, 0, std::vector<uint8_t>(unknown.begin(), unknown.end())));
    EXPECT_EQ(view_.combos["ComboBoxKey1"], 0);
    // Looks at the debug lines of the whole test, so it covers the writes as well as the replies.
    // The memo may show a key; the debug output may not.
    for (const auto& line : logs_.debug.lines) {
        EXPECT_EQ(line.find("MIRABEL"), std::string::npos) << line;
        EXPECT_EQ(line.find("NOT-A-KNOWN"), std::string::npos) << line;
    }
}

TEST_F(RadioConsoleTest, ShortRepliesAreDroppedNotReadPastTheirData) {
    const int before = view_.total();
    // Key, clock and join replies whose frames hold less than they need; one
    // claims more data than the frame carries.
    frame(radioFrame(kUsb, 2, 22, 0, {'A', 'B', 'C'}));
    // Three data bytes under a length byte of 10: the frame's real size has to decide, not the
    // claim.
    frame(radioFrame(kUsb, 6, 0, 0, {1, 2, 3}, 10));
    frame(radioFrame(kUsb, 108, 0, 0, {1, 1, 0xBE, 0xA3}));
    // Sent from the target, so that the MAC filter is not what drops it.
    frame(radioFrame(kTarget, 30, 0, 0, {'K'}));
    EXPECT_EQ(view_.total(), before);
    // The map yields false for a control that was never set, which is the expected case here.
    EXPECT_EQ(view_.shownControls["usb_pan_clock2"], false);
    EXPECT_FALSE(std::filesystem::exists(logs_.folder() / "logs" / "Log" / "ZNet" / "Join.log"));
}

TEST_F(RadioConsoleTest, ClockReportShowsTheLineAndNoticesARestart) {
    // Version 1.15 comes first, then 7 seconds, 5 minutes and 3 hours. The 40 shows up as "Free"
    // only after setRadioPackets(true).
    const std::vector<uint8_t> clock = {1, 15, 7, 5, 3, 0, 15, 40, 1, 1};
    frame(radioFrame(kUsb, 6, 0, 0, clock));
    EXPECT_EQ(view_.texts["usb_pan_clock2"], " v1.15   CN:15   03h 05m 07s  ");
    EXPECT_TRUE(view_.shownControls["usb_pan_clock2"]);
    EXPECT_EQ(view_.texts["master_sw_button"], "STOP");
    EXPECT_EQ(view_.texts["master_sw_label"], "RUNNING");
    EXPECT_EQ(view_.combos["pan_unicast_mode_ComboBox"], 1);
    console_.setRadioPackets(true);
    // The running time falls from 3 h 5 min 7 s (11107 s) to 2 s, which the console takes as a
    // restart of the radio.
    frame(radioFrame(kUsb, 6, 0, 0, {1, 15, 2, 0, 0, 0, 15, 40, 0, 0}));
    EXPECT_EQ(view_.texts["usb_pan_clock2"], " v1.15   Free:40   CN:15   00h 00m 02s  ");
    EXPECT_TRUE(view_.has(RadioMemo::UsbSet, "*** run secs refresh ***"));
    EXPECT_EQ(view_.texts["master_sw_label"], "STOPPED");
}

TEST_F(RadioConsoleTest, JoinReportsGoToJoinLogAndOptionallyTheMemo) {
    // Byte 0 is the ID, byte 1 is 1 for a join and 0 for a leave, bytes 2 to 9 are the address
    // with the lowest byte first (0xBE, then 0xA3), and byte 12 is the ZD number.
    std::vector<uint8_t> data(13, 0);
    data[0] = 7;
    data[1] = 1;
    for (int i = 0; i < 8; ++i)
        data[size_t(2 + i)] = uint8_t(kTarget >> (8 * i));
    data[12] = 3;
    frame(radioFrame(kUsb, 108, 0, 0, data));
    data[1] = 0;
    options().joinTrafficShow = 1;
    frame(radioFrame(kUsb, 108, 0, 0, data));
    const std::string log = logs_.readFile(logs_.folder() / "logs" / "Log" / "ZNet" / "Join.log");
    EXPECT_NE(log.find("JOIN ID:7 #110076862 ZD:3"), std::string::npos) << log;
    EXPECT_NE(log.find("LEAVING ID:7 #110076862 ZD:3"), std::string::npos) << log;
    // Both reports are in the log, but only the second came after joinTrafficShow was set, so the
    // memo holds one.
    EXPECT_EQ(view_.count(RadioMemo::UsbBoot, "ID:7 #110076862"), 1);
}

TEST_F(RadioConsoleTest, MacFilterHidesOtherRadiosButNotTheUsbRadiosAnswers) {
    frame(radioFrame(kOther, 28, 0, 0));
    EXPECT_FALSE(view_.has(RadioMemo::UsbBoot, "BOOTLOAD STARTED"));
    frame(radioFrame(kTarget, 28, 0, 0));
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "ACK: EMxxx BOOTLOAD STARTED"));
    // Shown although kOther is neither the target nor the USB radio: for command 12 the command,
    // not the sender's address, gets the reply past the filter.
    frame(radioFrame(kOther, 12, 2, 0));
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "Ack USB-RADIO-POWER=2"));
    console_.setMacFilter(false);
    frame(radioFrame(kOther, 31, 5, 0));
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "ACK: Id=5 [Baud Error]"));
}

TEST_F(RadioConsoleTest, HeartbeatBeepsOncePerFrameWithSoundOnly) {
    frame(radioFrame(kTarget, 35, 0, 0));
    EXPECT_EQ(view_.beeps, 0);
    console_.setSound(true);
    frame(radioFrame(kTarget, 35, 0, 0));
    frame(radioFrame(kTarget, 35, 0, 0));
    EXPECT_EQ(view_.beeps, 2);
    EXPECT_EQ(view_.count(RadioMemo::InvSet, "*** ota_vel_heartbeat ***"), 3);
}

TEST_F(RadioConsoleTest, BootloaderWatchOwnsTheSpeedUntilTheMenuOrTimeout) {
    radio_.baud = 19200;
    console_.startUsbBootloader();
    ASSERT_EQ(radio_.sent.size(), 1u);
    EXPECT_EQ(radio_.sent[0].kind, 'E');
    EXPECT_EQ(radio_.sent[0].par1, 20);
    EXPECT_EQ(radio_.sent[0].eui, kUsb);
    EXPECT_TRUE(console_.holdsPortSpeed());
    EXPECT_TRUE(console_.waitingForBootloaderOutput());

    seconds(1);
    EXPECT_EQ(radio_.baud, 115200);
    EXPECT_EQ(radio_.raw(), "\n");
    seconds(9);
    // baudChanges counts calls, even those that repeat the current speed, so 1 proves that the
    // later ticks did not set it again.
    EXPECT_EQ(radio_.baudChanges, 1); // set once, not fought over every second
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "Bootloader request timer=4"));
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "Bootloader request timeout"));
    EXPECT_FALSE(console_.holdsPortSpeed());
    seconds(3);
    // Thirteen ticks have passed but nine line feeds went out: after the timeout the watch sends
    // no more.
    EXPECT_EQ(radio_.raw(), std::string(9, '\n'));

    // A menu line starts the upload once; PAN traffic ends the watch.
    options().usbXmodemAutoStart = 1;
    copyText(options().panFirmwarePath, "/tmp/radio.ebl");
    console_.startUsbBootloader();
    seconds(1);
    console_.bootloaderText('1', "EM250 Bootloader v19 b09");
    console_.bootloaderText('1', "BL > ");
    EXPECT_EQ(view_.count(RadioMemo::UsbBoot, "EMxxx bootloader menu has been detected."), 1);
    ASSERT_EQ(host_.started.size(), 1u);
    EXPECT_EQ(host_.started[0], "/tmp/radio.ebl");
    EXPECT_TRUE(console_.holdsPortSpeed());
    seconds(1);
    // Two separate states: the menu stops the request timer, while the hold on the port speed
    // lasts until PAN traffic is seen.
    EXPECT_EQ(console_.bootRequestTimer(), 0);
    EXPECT_TRUE(console_.holdsPortSpeed()); // the radio still runs its bootloader
    console_.bootloaderText(0, {});
    EXPECT_FALSE(console_.holdsPortSpeed());

    // An upload started by hand while the watch waits ends the watch: its
    // line feeds would land in the blocks.
    console_.startUsbBootloader();
    // raw() joins all writes so far, so the earlier line feeds have to go before checking that
    // none follow.
    radio_.sent.clear();
    console_.startXModem();
    seconds(3);
    EXPECT_EQ(radio_.raw(), "");
}

TEST_F(RadioConsoleTest, XModemResultsAndBootReports) {
    options().usbAutoReset = 1;
    // Result 4 is success and 3 is failure. With usbAutoReset set, success also sends "2\r" to the
    // radio.
    console_.xmodemResult(4);
    EXPECT_EQ(host_.hides, 1);
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "USB XModem result=[SENT OK]"));
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "Xmodem transfer finshed OK."));
    EXPECT_EQ(radio_.raw(), "2\r");
    console_.xmodemResult(3);
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot, "Error: xmodem file transfer failed."));

    console_.atReply("EM250 PAN COORDINATOR,BOOT=1.15");
    EXPECT_EQ(console_.radioVersion(), "1.15");
    EXPECT_EQ(radio_.boots, 1);
    EXPECT_TRUE(view_.has(RadioMemo::UsbBoot,
                          "EMxxx USB Gateway firmware ver 1.15 is started, up running OK."));
    console_.atReply("GET RADIO CHAN=15");
    EXPECT_TRUE(view_.has(RadioMemo::OtaBoot, "Reply: GET RADIO CHAN=15"));
    console_.atReply("no equals sign");
    EXPECT_FALSE(view_.has(RadioMemo::UsbBoot, "no equals"));
}

TEST_F(RadioConsoleTest, DirectPortTextsNeedAnOpenPort) {
    console_.sendAtCr();
    console_.sendAtBload();
    EXPECT_EQ(radio_.raw(), "AT\rAT+BLOAD\r");
    radio_.open = false;
    radio_.sent.clear();
    console_.sendAtCr();
    EXPECT_EQ(view_.count(RadioMemo::UsbBoot, "Error com NULL"), 1);
    EXPECT_TRUE(radio_.sent.empty());
}

TEST_F(RadioConsoleTest, TelemetryFocusGoesOutWhenShownAndEveryTenSeconds) {
    radio_.sent.clear();
    console_.open();
    seconds(10);
    int focus = 0;
    // Expects one frame from open() and one within the ten ticks. Adding the bool counts the
    // matches.
    for (const auto& f : radio_.frames())
        focus += f.cm1 == 107 && f.eui == kTarget && f.unicast;
    EXPECT_EQ(focus, 2);
    console_.okClick();
    radio_.sent.clear();
    // Twenty ticks would cover two of the ten-second turns, so an empty record shows that
    // okClick() ended them.
    seconds(20);
    EXPECT_TRUE(radio_.frames().empty());
}

} // namespace
} // namespace vel
