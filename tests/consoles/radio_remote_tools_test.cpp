// The radio console's remote tools: each button sends the frame or radio
// packet it stands for, the checks in front of the interval and the keys,
// and the displays of what the radios answer.
#include <gtest/gtest.h>

#include <functional>

#include "consoles/radio_remote_tools.h"
#include "pan/zigbee_nodes.h"
#include "support/remote_fixture.h"

namespace vel {
namespace {

using test::RemoteSent;

// The low 32 bits of an address are the serial number the displays print.
constexpr uint64_t kTarget = 0x34C69A00068FA3BEull; // serial 110076862
constexpr uint64_t kRouter = 0x34C69A0006AFA1BEull; // serial 112173502
// A third radio, neither target nor router. Its low half 0x06000001 prints as serial 100663297.
constexpr uint64_t kOther = 0x34C69A0006000001ull;
// All bits set is the address the broadcast tools are expected to send to.
constexpr uint64_t kAll = ~uint64_t(0);

// Builds a frame as it arrives: an 18-byte head, then the data. The address and both parameters go
// low byte first, so par1 = 900 (0x0384) is stored as 84 03. Bytes 8 and 9 stay zero, and byte 17
// holds the data length, which must therefore stay below 256.
std::vector<uint8_t> payload(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                             uint8_t status, std::vector<uint8_t> data) {
    std::vector<uint8_t> p(18, 0);
    for (int i = 0; i < 8; ++i)
        p[size_t(i)] = static_cast<uint8_t>(eui >> (8 * i));
    p[10] = uint8_t(par1);
    p[11] = uint8_t(par1 >> 8);
    p[12] = uint8_t(par2);
    p[13] = uint8_t(par2 >> 8);
    p[14] = cm1;
    p[15] = cm2;
    p[16] = status;
    p[17] = static_cast<uint8_t>(data.size());
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// An 18-byte radio variable packet.
std::vector<uint8_t> vidPacket(uint64_t eui, uint16_t vid, uint8_t size, uint8_t b16, uint8_t b17,
                               uint8_t raw = 154 + 80, uint8_t lqi = 200) {
    // The address is low byte first as in payload, but the variable number is high byte first: 300
    // is stored as 01 2C. Byte 11 carries the raw signal strength, which the displays show less
    // 154, so the default of 154 + 80 reads as RSS 80.
    std::vector<uint8_t> p(18, 0);
    for (int i = 0; i < 8; ++i)
        p[size_t(i)] = static_cast<uint8_t>(eui >> (8 * i));
    p[11] = raw;
    p[12] = lqi;
    p[13] = uint8_t(vid >> 8);
    p[14] = uint8_t(vid);
    p[15] = size;
    p[16] = b16;
    p[17] = b17;
    return p;
}

// Each test gets a new fixture, so flags, countdowns and recorded frames do not carry over. The
// sender, view and node list are declared before the tools because members are built in that order
// and the tools' constructor is handed all three.
class RemoteToolsTest : public ::testing::Test {
  protected:
    RemoteToolsTest() : tools(sender, view, &nodes) {
        tools.addresses.target = kTarget;
        tools.addresses.router = kRouter;
    }
    // Needs at least one recorded send, since back() on an empty vector is undefined.
    const RemoteSent& last() const { return sender.sent.back(); }
    // Parses the bytes first, so the tools see a packet made the way a received one is. A failed
    // assertion leaves only this helper, and the calling test goes on to its own checks.
    void feed(const std::vector<uint8_t>& bytes, const std::function<void(const ZNetPacket&)>& f) {
        const auto p = ZNetPacket::parse(bytes.data(), int(bytes.size()));
        ASSERT_TRUE(p);
        f(*p);
    }

    test::RecordingRadioSender sender;
    test::RecordingRemoteView view;
    ZigbeeNodeList nodes;
    RadioRemoteTools tools;
};

// A button press and the one frame it must send. The press is a std::function so that the table
// can hold a different call, with its own arguments, in each row.
struct FrameCase {
    const char* name;
    std::function<void(RadioRemoteTools&)> press;
    uint64_t eui;
    uint8_t cm1, cm2;
    uint16_t par1, par2;
    bool unicast;
    const char* line; // printed to the active memo ("" none expected)
};

TEST_F(RemoteToolsTest, EachButtonSendsItsFrame) {
    // Most settings put 1 in cm2 and the value in par1 to write, and 0 in both to read: interval
    // 30 goes out as 39, 1, 30. Baud and RF power carry the value in cm2 itself, so their reads
    // use numbers outside the settings, 20 and 255.
    const FrameCase cases[] = {
        {"OTA Debug", [](auto& t) { t.otaDebugToggle(); }, kTarget, 22, 2, 0, 0, true,
         "Sending OTA debug toggle command"},
        {"OTA PING", [](auto& t) { t.otaPing(); }, kTarget, 27, 0, 0, 0, false,
         "Sending: EMx Ping to Mac:0x34C69A00068FA3BE"},
        {"GEO PING", [](auto& t) { t.geoPing(); }, kTarget, 27, 1, 900, 0, true, ""},
        {"UNICAST PING", [](auto& t) { t.unicastPing(); }, kTarget, 27, 0, 0, 0, true,
         "[Unicast] ping  SN110076862"},
        {"BROAD PING", [](auto& t) { t.broadcastPing(); }, kAll, 27, 0, 0, 0, true,
         "[Broadcast] ping "},
        {"P24 Bootload", [](auto& t) { t.p24Bootload(); }, kTarget, 53, 0, 0, 0, true, ""},
        {"EM250 RESET", [](auto& t) { t.em250Reset(); }, kTarget, 36, 0, 0, 0, true,
         "EM250 OTA reset"},
        {"P24 LOCKUP", [](auto& t) { t.p24Lockup(); }, kTarget, 66, 15, 0, 0, true, ""},
        {"P24 RESET", [](auto& t) { t.p24Reset(); }, kTarget, 68, 0, 0, 0, true, "Pic24 OTA RESET"},
        {"Unicast Telem ON", [](auto& t) { t.setUnicastTelem(1); }, kTarget, 43, 1, 1, 0, false,
         "Setting OTA Unicast:1"},
        {"Unicast Telem Read", [](auto& t) { t.readUnicastTelem(); }, kTarget, 43, 0, 0, 0, true,
         ""},
        {"Router mode ON", [](auto& t) { t.setRouterMode(1); }, kTarget, 38, 1, 1, 0, true,
         "Set OTA Router:1"},
        {"Router mode Read", [](auto& t) { t.readRouterMode(); }, kTarget, 38, 0, 0, 0, true,
         "ROUTER Read"},
        {"Baud 19200", [](auto& t) { t.setBaud(2); }, kTarget, 31, 2, 0, 0, true, "baud=2"},
        {"Baud Read", [](auto& t) { t.readBaud(); }, kTarget, 31, 20, 0, 0, true, ""},
        {"Telem 30", [](auto& t) { t.setTelemInterval(30); }, kTarget, 39, 1, 30, 0, true,
         "2018 Telem Interval=30"},
        {"Telem Read", [](auto& t) { t.readTelemInterval(); }, kTarget, 39, 0, 0, 0, true,
         "[Query] 2018 Telem Interval"},
        {"Telem Broad", [](auto& t) { t.broadcastTelemInterval(5); }, kAll, 39, 1, 5, 0, true,
         "<2022 Uni> Broadcast Telem Interval=5"},
        {"RF BOOST", [](auto& t) { t.setRfPower(1); }, kTarget, 41, 1, 0, 0, true, ""},
        {"RF Read", [](auto& t) { t.readRfPower(); }, kTarget, 41, 255, 255, 0, true, ""},
        {"WDT 85", [](auto& t) { t.setP24Wdt(85); }, kTarget, 70, 1, 85, 0, true,
         "Set P24 WDT: 85"},
        {"WDT Query", [](auto& t) { t.queryP24Wdt(); }, kTarget, 70, 0, 0, 0, true, "Read P24 WDT"},
        {"Telem EBL", [](auto& t) { t.telemPingEbl(); }, kTarget, 107, 0, 0, 0, false,
         "Telem ping EBL"},
        {"Telem Unicast", [](auto& t) { t.telemPingUnicast(); }, kTarget, 107, 0, 0, 0, true,
         "Telem ping Unicast "},
        {"Debug RX UNI", [](auto& t) { t.otaDebugSwitch(4, true); }, kTarget, 22, 4, 1, 0, false,
         ""},
        {"Router RESET", [](auto& t) { t.routerReset(); }, kRouter, 36, 0, 0, 0, true,
         "<2022 Uni> EMXX OTA reset router SN: 112173502"},
        {"Target REPORT", [](auto& t) { t.targetReport(); }, kTarget, 106, 0, 0, 0, true,
         "Report Target: 110076862"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so the count below proves that one press sends exactly one frame.
        // The view is not cleared and gathers the lines of all cases.
        sender.sent.clear();
        c.press(tools);
        ASSERT_EQ(sender.sent.size(), 1u);
        const RemoteSent& s = last();
        EXPECT_EQ(s.kind, 'Z');
        EXPECT_EQ(s.eui, c.eui);
        EXPECT_EQ(s.cm1, c.cm1);
        EXPECT_EQ(s.cm2, c.cm2);
        EXPECT_EQ(s.par1, c.par1);
        EXPECT_EQ(s.par2, c.par2);
        EXPECT_EQ(s.unicast, c.unicast);
        // An empty line skips the check; it does not prove that the button prints nothing.
        if (*c.line) {
            EXPECT_TRUE(view.has(RemoteMemo::Active, c.line));
        }
    }
    // The receive switch of the "Debug RX UNI" case reports to the settings memo, which the loop
    // does not look at.
    EXPECT_TRUE(view.has(RemoteMemo::Settings, "DEBUG RX UNI=1"));
}

TEST_F(RemoteToolsTest, ProxyToolsGoToTheRouterWithTheTargetMac) {
    tools.proxyPing();
    EXPECT_EQ(last().eui, kRouter);
    EXPECT_EQ(last().cm1, 100);
    EXPECT_TRUE(last().unicast);
    // The router is told whom to ping by the target's address, low byte first. The explicit length
    // of 8 is needed because the fifth byte is zero and would otherwise end the string after four.
    EXPECT_EQ(last().data, std::string("\xBE\xA3\x8F\x06\x00\x9A\xC6\x34", 8));
    EXPECT_TRUE(view.has(RemoteMemo::Active,
                         "<2022 Uni> VEL Ping from Proxy SN:112173502 to SN:110076862"));
    tools.proxyQuery();
    EXPECT_EQ(last().cm1, 102);
    EXPECT_EQ(last().eui, kRouter);
    EXPECT_EQ(last().data.size(), 8u);

    // The version is read as radio variable 7, the same number its reply carries in
    // VersionReplyOfTheTargetActsAsAPing.
    tools.routerVersion();
    EXPECT_EQ(last().kind, 'P');
    EXPECT_EQ(last().eui, kRouter);
    EXPECT_EQ(last().cm1, 'r');
    EXPECT_EQ(last().par1, 7);

    // Swapping also clears routerOn, so it is set beforehand to make the change visible.
    tools.addresses.routerOn = true;
    tools.swapAddresses();
    EXPECT_EQ(tools.addresses.target, kRouter);
    EXPECT_EQ(tools.addresses.router, kTarget);
    EXPECT_FALSE(tools.addresses.routerOn);
    EXPECT_TRUE(view.has(RemoteMemo::Active, "EUI Swap.  Router: 110076862 Target:112173502"));
}

TEST_F(RemoteToolsTest, RadioCommandsAndTheTwoAutoSteppers) {
    // These buttons send a radio command: cm1 holds the letter 'c' and par1 the command code, with
    // no data.
    tools.bl1();
    EXPECT_EQ(last().kind, 'P');
    EXPECT_EQ(last().cm1, 'c');
    EXPECT_EQ(last().par1, 82);
    EXPECT_TRUE(last().data.empty());
    tools.bl2();
    EXPECT_EQ(last().par1, 20);
    tools.test();
    EXPECT_EQ(last().par1, 16);

    // 256 presses are one more than the 255 codes from 0 to 254, so the last one shows the wrap.
    // Code 255 is not reached by stepping up.
    sender.sent.clear();
    for (int i = 0; i < 256; ++i)
        tools.autoUp();
    ASSERT_EQ(sender.sent.size(), 256u);
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(sender.sent[size_t(i)].par1, i);
    EXPECT_EQ(sender.sent[255].par1, 0) << "after 254 the codes start again at 0";
    EXPECT_TRUE(view.has(RemoteMemo::Active, "TX: c 0xFE"));

    // A new object has taken no steps yet, so its first step down shows the starting code, 255. It
    // shares the sender and view, so last() still finds its command.
    RadioRemoteTools fresh(sender, view);
    fresh.autoDown();
    EXPECT_EQ(last().par1, 255);
    EXPECT_TRUE(view.has(RemoteMemo::Active, "TX: c 0xFF"));
}

TEST_F(RemoteToolsTest, ReportIntervalIsRaisedToFourAndRefusedPastOneByte) {
    // The interval travels as a single data byte. A value of 2 is accepted but raised to 4 with a
    // warning, and the result is still true because a command was sent.
    EXPECT_TRUE(tools.writeReportInterval("2"));
    EXPECT_TRUE(view.has(RemoteMemo::Settings, "WARNING report interval secs < 42"));
    EXPECT_TRUE(view.has(RemoteMemo::Settings, "change interval to 4"));
    EXPECT_EQ(last().kind, 'P');
    EXPECT_EQ(last().cm1, 'c');
    EXPECT_EQ(last().par1, 32);
    EXPECT_EQ(last().data, std::string(1, '\x04'));

    // 255 is the largest value one byte can hold and must pass unchanged.
    EXPECT_TRUE(tools.writeReportInterval("255"));
    EXPECT_EQ(last().data, std::string(1, '\xFF'));

    sender.sent.clear();
    EXPECT_FALSE(tools.writeReportInterval("300")) << "300 would arrive as 44";
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(view.hasPart(RemoteMemo::Settings, "does not fit"));

    // Reading uses variable 257, while writing uses command code 32.
    tools.readReportInterval();
    EXPECT_EQ(last().cm1, 'r');
    EXPECT_EQ(last().par1, 257);
}

TEST_F(RemoteToolsTest, KeysGoOutAsExactlySixteenCharacters) {
    // The last argument chooses between the target (false) and all radios (true). The key goes out
    // as bare characters, with no terminator or padding.
    EXPECT_TRUE(tools.writeKey(2, "MIRABEL-DUNOK-48", false));
    EXPECT_EQ(last().eui, kTarget);
    EXPECT_EQ(last().cm1, 30);
    EXPECT_EQ(last().cm2, 30);
    EXPECT_TRUE(last().unicast);
    EXPECT_EQ(last().data, "MIRABEL-DUNOK-48");
    EXPECT_TRUE(view.has(RemoteMemo::Active, "[UNICAST] setKey chan=2"));
    EXPECT_TRUE(view.has(RemoteMemo::Active, "[UNICAST] setKey len=16 MIRABEL-DUNOK-48"));

    EXPECT_TRUE(tools.writeKey(0, "QWIMBO-TRELKA-XZ", true));
    EXPECT_EQ(last().eui, kAll);

    sender.sent.clear();
    // A key that is too short or too long is refused before anything is sent.
    EXPECT_FALSE(tools.writeKey(1, "SHORT-KEY", false));
    EXPECT_FALSE(tools.writeKey(1, "A-KEY-OF-SEVENTEEN", false));
    EXPECT_TRUE(sender.sent.empty());

    // Reading the key sends the request twice, first without the unicast flag and then with it.
    tools.readKey();
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_FALSE(sender.sent[0].unicast);
    EXPECT_TRUE(sender.sent[1].unicast);
    EXPECT_EQ(sender.sent[1].cm1, 30);
}

// Checks the starting states as well as the toggles: the MAC filter begins switched on. The geo
// caption reads "GEO BEEP" after the press that mutes the sound, so it names what the next press
// will do.
TEST_F(RemoteToolsTest, FlagsToggleAndSay) {
    EXPECT_TRUE(tools.macFilter());
    tools.toggleMacFilter();
    EXPECT_FALSE(tools.macFilter());
    EXPECT_TRUE(view.has(RemoteMemo::Active, "MAC filter is OFF"));
    tools.toggleVelDebug();
    EXPECT_TRUE(tools.rawPrint());
    EXPECT_TRUE(view.has(RemoteMemo::Active, "VEL DEBUG is ON"));
    tools.toggleGeoMute();
    EXPECT_EQ(view.geoCaption, "GEO BEEP");
    tools.toggleGeoMute();
    EXPECT_EQ(view.geoCaption, "GEO MUTE");
}

// ---- Replies --------------------------------------------------------------------

TEST_F(RemoteToolsTest, RadioVariableReplies) {
    // The value is high byte first and counts units of four seconds, so 0, 15 is printed as 15 in
    // the reply line but shown as 60 seconds in the edit field and the caption.
    auto p = vidPacket(kOther, 257, 2, 0, 15);
    tools.vidPacket(p.data(), int(p.size()));
    EXPECT_EQ(view.intervalEdit, "60");
    EXPECT_EQ(view.intervalCaption, "Report Interval=60s");
    EXPECT_TRUE(view.has(RemoteMemo::Active, "[Reply] Report interval=15"));

    // With size 1 only the first value byte counts, giving 0x2A = 42.
    p = vidPacket(kOther, 263, 1, 0x2A, 0);
    tools.vidPacket(p.data(), int(p.size()));
    EXPECT_TRUE(view.has(RemoteMemo::Active, "LAST_RESET_REASON 0x2a.0 42  Size=1"));
    // With size 2 both bytes count: 1 * 256 + 2 = 258. A number without a known name is still
    // printed, marked as unknown.
    p = vidPacket(kOther, 300, 2, 1, 2);
    tools.vidPacket(p.data(), int(p.size()));
    EXPECT_TRUE(view.has(RemoteMemo::Active, "SID [Unknown] 0x1.2 258  Size=2"));

    // Too short to hold the value: nothing is read past its end.
    view.lines.clear();
    // The buffer still has 18 bytes, but a length of 17 leaves out the second value byte, so the
    // tools must go by the length they are given.
    p = vidPacket(kOther, 257, 2, 0, 15);
    tools.vidPacket(p.data(), 17);
    EXPECT_TRUE(view.lines.empty());
}

TEST_F(RemoteToolsTest, VersionReplyOfTheTargetActsAsAPing) {
    // The list takes ownership of the node. It has to be there before the reply, because the reply
    // stores the version in the node of the radio that sent it.
    nodes.addNode(
        std::make_unique<TZigbeeETRX>(InverterMac::fromValue(kOther), TZigbeeETRX::Inverter));
    auto p = vidPacket(kOther, 7, 2, 1, 15);
    tools.vidPacket(p.data(), int(p.size()));
    EXPECT_EQ(view.em250Text, "V 1.15");
    EXPECT_TRUE(view.has(RemoteMemo::Active, "********** EMXX FIRMWARE VERSION 1.15 **********"));
    EXPECT_TRUE(
        view.has(RemoteMemo::Active, "Serial: 100663297 EMXX firmware: 1.15  RSS:80 LQI:200"));
    EXPECT_TRUE(view.beeps.empty()) << "another radio's version only prints";
    EXPECT_FALSE(view.rssiVisible);
    const TZigbeeETRX* node = nodes.findNode(InverterMac::fromValue(kOther));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->versionMajor, 1);
    EXPECT_EQ(node->versionMinor, 15);

    // The same kind of reply from the target also beeps and shows the signal. The expected tone is
    // the signal strength times 35, here 80 * 35 = 2800, paired with the link quality of 200.
    p = vidPacket(kTarget, 7, 2, 2, 0);
    tools.vidPacket(p.data(), int(p.size()));
    ASSERT_EQ(view.beeps.size(), 1u);
    EXPECT_EQ(view.beeps[0], std::make_pair(80 * 35, 200));
    EXPECT_TRUE(view.rssiVisible);
    EXPECT_EQ(view.rssiValue, 80);
    EXPECT_FALSE(view.hasPart(RemoteMemo::Settings, "OTA PING Reply"));

    // Muted: shown, not heard; hidden again ten seconds on.
    tools.toggleGeoMute();
    tools.vidPacket(p.data(), int(p.size()));
    EXPECT_EQ(view.beeps.size(), 1u);
    // Eight ticks leave the reading on display and the ninth hides it, which fixes the exact tick
    // at which it goes.
    for (int i = 0; i < 8; ++i)
        tools.secondTick();
    EXPECT_TRUE(view.rssiVisible);
    tools.secondTick();
    EXPECT_FALSE(view.rssiVisible);
}

TEST_F(RemoteToolsTest, PingReplyWithoutTheFlagPrints) {
    // The status byte is 154 + 42 = 196, and less the offset of 154 it is shown as RSS 42.
    feed(payload(kTarget, 27, 0, 0, 0, 154 + 42, {}), [&](const auto& p) { tools.pingReply(p); });
    EXPECT_TRUE(view.has(RemoteMemo::Settings, "OTA PING Reply: RSS=42  tm=0  Serial= #110076862"));
    EXPECT_EQ(view.rssiValue, 42);
}

TEST_F(RemoteToolsTest, KeepAliveDashboards) {
    // Each half is six bytes: version major and minor, then seconds, minutes, hours and days. So
    // 2, 3, 4, 5 reads 05d 04h 03m 02s. The first half is the EM250's, the second the PIC24's.
    const std::vector<uint8_t> data = {1, 15, 2, 3, 4, 5, 2, 31, 9, 8, 7, 123};
    feed(payload(kTarget, 26, 41, 0, 0, 154 + 60, data),
         [&](const auto& p) { tools.keepAlive(p); });
    EXPECT_EQ(view.dash, "EM250  v1.15  05d 04h 03m 02s  RSS:60  BFC:0       "
                         "PIC24  v2.31   123d 07h 08m 09s ");
    // cm2 is the BFC figure. The 41 in the frame above was shown as 0, while 7 is shown as it is.
    feed(payload(kTarget, 26, 7, 0, 0, 154 + 60, data), [&](const auto& p) { tools.keepAlive(p); });
    EXPECT_NE(view.dash.find("BFC:7 "), std::string::npos);

    // A frame too short for the PIC24 half shows nothing.
    view.dash.clear();
    feed(payload(kTarget, 26, 7, 0, 0, 154 + 60, {1, 15, 2, 3, 4, 5}),
         [&](const auto& p) { tools.keepAlive(p); });
    EXPECT_TRUE(view.dash.empty());

    // A frame from the router needs only the first six bytes. Here cm2 is shown as OTA, par1 as
    // FWD and par2 as TMR, and the result goes to the router line, not the dashboard.
    feed(payload(kRouter, 26, 3, 12, 34, 154 + 50, {1, 16, 2, 3, 4, 5}),
         [&](const auto& p) { tools.keepAlive(p); });
    EXPECT_EQ(tools.routerText(), "v1.16  05d 04h 03m 02s RSS:50 OTA:3  FWD:12  TMR:34");
    EXPECT_EQ(view.router, "Router  SN:112173502  " + tools.routerText());
    // With par2 at zero both FWD and TMR are left out, even though par1 is still 12.
    feed(payload(kRouter, 26, 3, 12, 0, 154 + 50, {1, 16, 2, 3, 4, 5}),
         [&](const auto& p) { tools.keepAlive(p); });
    EXPECT_EQ(tools.routerText(), "v1.16  05d 04h 03m 02s RSS:50 OTA:3");
}

// A query starts a countdown that secondTick runs down. An answer counts only while it runs and
// only from the target's serial number.
TEST_F(RemoteToolsTest, Pic24FirmwareQueryAndItsTimeOut) {
    tools.queryP24Firmware(false);
    EXPECT_EQ(last().kind, 'V');
    EXPECT_EQ(last().eui, kTarget);
    EXPECT_EQ(last().cm1, '6');
    EXPECT_TRUE(view.has(RemoteMemo::Active, "Pic24 [unicast] Query Firmware Version"));

    // The text up to the first blank is cut only when it begins with ZIZ, and the blank itself
    // stays: "ZIZ M300-60 FW2.31" becomes " M300-60 FW2.31". The last case has a blank but no such
    // start and is kept whole.
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"ZIZ M300-60 FW2.31", " M300-60 FW2.31"},
        {"ZIZ-FW2.31", "ZIZ-FW2.31"}, // no blank: nothing to cut at
        {"M300-60 FW2.31", "M300-60 FW2.31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Asked again for every case, because the answer before it set the countdown back to 0 and
        // a further answer would be ignored.
        tools.queryP24Firmware(false);
        tools.inverterVidReply(110076862, '6', c.text);
        EXPECT_EQ(view.p24Text, c.shown);
        EXPECT_EQ(tools.p24Countdown(), 0);
        EXPECT_TRUE(view.has(RemoteMemo::Active, std::string("Serial no. 110076862  ") + c.text));
    }

    // Another radio's answer, and an answer after the time-out, are ignored.
    view.p24Text.clear();
    // True sends the query to all radios, so others may answer too, and the reply must still be
    // matched to the target.
    tools.queryP24Firmware(true);
    EXPECT_EQ(last().eui, kAll);
    tools.inverterVidReply(112173502, '6', "FW9");
    EXPECT_TRUE(view.p24Text.empty());
    for (int i = 0; i < 6; ++i)
        tools.secondTick();
    EXPECT_TRUE(view.has(RemoteMemo::Active, "*** PIC24 TIME OUT ERROR ***"));
    tools.secondTick();
    // The right radio and variable this time, so only the expired countdown can be the reason the
    // text stays empty.
    tools.inverterVidReply(110076862, '6', "FW9");
    EXPECT_TRUE(view.p24Text.empty());
}

} // namespace
} // namespace vel
