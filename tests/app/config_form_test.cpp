/*
 * Checks how the settings and debug forms are turned into vel::Options and back. The first tests
 * pin the text rules that load and store rest on: leading numbers, dotted addresses, memo lines
 * and scan names. Then filledForm is stored and compared option by option, loaded again, and tried
 * with edge values such as over-long text and numbers that a list has no entry for. The tests
 * build their own Options, except in the DebugLines fixture, which goes through ScopedOptions and
 * captures the debug lines written by load and store.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/config_form.h"
#include "base/debug.h"
#include "app/debug_config_form.h"
#include "base/options.h"
#include "support/capture_sink.h"

namespace {

using Lines = std::vector<std::string>;

using CaptureSink = vel::test::CaptureSink;

// Digits are read from the first character up to the first other one; no blank or sign is skipped,
// so " 12" and "-5" give 0. A number too big for 32 bits stops at 4294967295: wrapping round would
// turn 99999999999 into 1215752191.
TEST(ConfigFormRules, LeadingNumber) {
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"300", 300},
        {"12a", 12},
        {"a12", 0},
        {" 12", 0},
        {"-5", 0},
        {"99999", 99999},
        {"007", 7},
        {"4294967295", 4294967295u},
        {"99999999999", 4294967295u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vel::editNumber(c.text), c.value) << '"' << c.text << '"';
}

// The text is cut at the dots and each piece follows the leading-number rule. An empty piece keeps
// its place ("1..3.4" gives 1, 0, 3, 4), missing pieces count as 0, a fifth is dropped, and
// nothing is limited to 255.
TEST(ConfigFormRules, SplitAddress) {
    using A = std::array<uint32_t, 4>;
    const struct {
        const char* text;
        A octets;
    } cases[] = {
        {"192.168.1.20", {192, 168, 1, 20}},
        {"0.0.0.0", {0, 0, 0, 0}},
        {"10.1", {10, 1, 0, 0}},
        {"", {0, 0, 0, 0}},
        {" ", {0, 0, 0, 0}},
        {"a.b.c.d", {0, 0, 0, 0}},
        {"1..3.4", {1, 0, 3, 4}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"300.2x.3 .4", {300, 2, 3, 4}},
        {"host.example", {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vel::splitAddress(c.text), c.octets) << '"' << c.text << '"';
}

TEST(ConfigFormRules, JoinAddressCountsEmptyAsZeroAndKeepsOutOfRange) {
    EXPECT_EQ(vel::joinAddress({"192", "168", "", "7"}), "192.168.0.7");
    // Each edit is turned into a number before joining, so "1a" becomes 1 and "x" becomes 0, while
    // 300 and 999 pass unchanged.
    EXPECT_EQ(vel::joinAddress({"300", "1a", "x", "999"}), "300.1.0.999");
    EXPECT_EQ(vel::joinAddress({"", "", "", ""}), "0.0.0.0");
}

// CR LF, a lone CR and a lone LF each end one line. An ending after the last line opens no further
// line, so "a\nb\n" has two lines; "\n" is one empty line, while empty text has none.
TEST(ConfigFormRules, MemoLines) {
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vel::memoLines(c.text), c.lines) << '"' << c.text << '"';
    // Line ends go between the lines, with none after the last.
    EXPECT_EQ(vel::memoText({"a", "", "b"}), "a\n\nb");
}

TEST(ConfigFormRules, ScanNamesSkipEmptyAndStoreEightLines) {
    vel::Options o;
    EXPECT_EQ(vel::scanNames(o), (Lines{"Prolific", "Silabs", "USBSER"}));

    // Storing keeps positions and reading skips the gaps: the empty second name still takes slot
    // 1, "ninth" finds no slot left, and seven names come back.
    vel::storeScanNames({"a", "", "c", "d", "e", "f", "g", "h", "ninth"}, o);
    EXPECT_STREQ(o.scan[0], "a");
    EXPECT_STREQ(o.scan[1], "");
    EXPECT_STREQ(o.scan[7], "h");
    EXPECT_EQ(vel::scanNames(o), (Lines{"a", "c", "d", "e", "f", "g", "h"}));

    // The 200 characters are cut to 127, leaving room for the terminator. Storing one name must
    // also clear the other seven slots, or "c" to "h" from the store before would remain.
    vel::storeScanNames({std::string(200, 'x')}, o);
    EXPECT_EQ(std::strlen(o.scan[0]), 127u);
    for (int i = 1; i < 8; ++i)
        EXPECT_STREQ(o.scan[i], "") << i;
}

// Every control with a value unlike its default, so a control stored into
// the wrong option or not stored at all shows up.
vel::ConfigForm filledForm() {
    vel::ConfigForm f;
    f.purge = "120";
    f.tcpPurge = false;
    f.wattHrs = true;
    f.celsius = true;
    f.reportLines = "40";
    f.report1Secs = "90";
    f.dateDMY = true;
    f.useGeo = false;
    f.logFolder = "/var/lib/vel";
    f.telem2018Filter = true;
    f.telemUseIp = true;
    f.telem2018Log = false;
    f.nid2022 = true;
    f.joinTraffic = true;
    f.p24FastTelem = false;
    f.wifiFastTelem = false;
    f.listenPort = "6001";
    f.fwdLog = true;
    f.connectionLog = true;
    f.hexDump = true;
    // The values depend on n so that mixed-up destinations show: n = 1 gives octets 10, 1, empty
    // and 251 with port 7001. The empty third octet has to be stored as 0.
    for (int n = 0; n < 4; ++n) {
        auto& d = f.fwd[static_cast<std::size_t>(n)];
        // Destination 2 is the one switched off here, although it is on by default and destination
        // 0 is off.
        d.active = n != 2;
        d.octets = {"10", std::to_string(n), "", "25" + std::to_string(n)};
        d.port = std::to_string(7000 + n);
        d.mode = 1;
        d.filter = n % 2 == 0;
    }
    f.autoReadP24 = false;
    f.autoReadZigbee = false;
    f.panBootAuto = true;
    f.eblVersion = "1.17";
    f.eblRss = "65";
    f.autoLogon = true;
    f.autoUser = "solar";
    f.autoPass = "s3cret";
    f.autoCheck = false;
    f.autoDownload = false;
    f.autoRestart = false;
    f.checkTimer = "600";
    f.showTimer = false;
    f.priority = 1;
    // Index 3 is 460800 in the speed list, which differs from the 115200 that the store test
    // expects to find untouched.
    f.baudIndex = 3;
    f.portIndex = 12;
    f.scanList = {"FTDI", "CP210x"};
    f.posix = true;
    f.lpn = true;
    f.dpiIndex = 4;
    return f;
}

TEST(ConfigFormStore, EveryControlReachesItsOption) {
    vel::Options o;
    vel::storeConfigForm(filledForm(), o);

    EXPECT_EQ(o.purgeTimer, 120u);
    EXPECT_EQ(o.purgeTcpConnect, 0u);
    EXPECT_EQ(o.kwhReset, 1u);
    EXPECT_EQ(o.celsius, 1u);
    EXPECT_EQ(o.reportHeaderLines, 40u);
    EXPECT_EQ(o.report1IntervalTimerSeconds, 90u);
    EXPECT_EQ(o.dateDMY, 1u);
    EXPECT_EQ(o.localeGeo, 0u);
    EXPECT_STREQ(o.logRootFolder, "/var/lib/vel");
    EXPECT_EQ(o.telem2018Filter, 1u);
    EXPECT_EQ(o.telemIP, 1u);
    EXPECT_EQ(o.telem2018Log, 0u);
    EXPECT_EQ(o.nid2022Mode, 1u);
    EXPECT_EQ(o.joinTrafficShow, 1u);
    EXPECT_EQ(o.p24FastTelem, 0);
    EXPECT_EQ(o.wifiFastTelem, 0);
    EXPECT_EQ(o.listenPort1, 6001u);
    EXPECT_EQ(o.tcpLogFwd, 1u);
    EXPECT_EQ(o.tcpLogConnection, 1u);
    EXPECT_EQ(o.fwdHexDump, 1u);
    // The octet left empty in filledForm appears as 0 in each address.
    const char* ips[] = {"10.0.0.250", "10.1.0.251", "10.2.0.252", "10.3.0.253"};
    for (int n = 0; n < 4; ++n) {
        const auto& d = o.fwd[n];
        EXPECT_STREQ(d.ip, ips[n]) << n;
        EXPECT_EQ(d.port, 7000u + static_cast<uint32_t>(n)) << n;
        EXPECT_EQ(d.active, n != 2 ? 1u : 0u) << n;
        EXPECT_EQ(d.mode, 1u) << n;
        EXPECT_EQ(d.filter, n % 2 == 0 ? 1u : 0u) << n;
    }
    EXPECT_EQ(o.pic24AutoReadVersion, 0u);
    EXPECT_EQ(o.zigbeeAutoReadVersion, 0u);
    EXPECT_EQ(o.panBootAuto, 1);
    EXPECT_STREQ(o.autoEBLVersion, "1.17");
    EXPECT_EQ(o.autoEBLRSS, 65u);
    EXPECT_EQ(o.autoLogon, 1);
    EXPECT_STREQ(o.autoUser, "solar");
    EXPECT_STREQ(o.autoPass, "s3cret");
    EXPECT_EQ(o.updateAutoCheck, 0);
    EXPECT_EQ(o.updateAutoDownload, 0);
    EXPECT_EQ(o.updateAutoRestart, 0);
    EXPECT_EQ(o.updateAutoCheckTimer, 600u);
    EXPECT_EQ(o.updateAutoTimerShow, 0);
    EXPECT_EQ(o.processPriority, 1u);
    EXPECT_EQ(o.baud, 115200u) << "the speed list applies at once, not on OK";
    EXPECT_EQ(o.port, 12u);
    EXPECT_STREQ(o.scan[0], "FTDI");
    EXPECT_STREQ(o.scan[1], "CP210x");
    // Two names were stored, so the slots after them must be empty.
    EXPECT_STREQ(o.scan[2], "");
    EXPECT_EQ(o.posix, 1u);
    EXPECT_EQ(o.lpn, 1u);
    EXPECT_EQ(o.dpiAware1, 4u);
}

TEST(ConfigFormStore, LoadShowsWhatStoreWrote) {
    vel::Options o;
    // Storing does not carry the speed over, so it is set here by hand; without this line the load
    // would show index 1 instead of 3.
    o.baud = 460800;
    vel::storeConfigForm(filledForm(), o);
    const vel::ConfigForm f = vel::loadConfigForm(o);
    vel::ConfigForm want = filledForm();
    EXPECT_EQ(f.purge, want.purge);
    EXPECT_EQ(f.logFolder, want.logFolder);
    // The third octet went in empty and comes back as "0", because the option holds the joined
    // address and not the four edits. A loaded form is therefore not equal to the stored one in
    // every field.
    EXPECT_EQ(f.fwd[1].octets, (std::array<std::string, 4>{"10", "1", "0", "251"}));
    EXPECT_EQ(f.fwd[3].port, "7003");
    EXPECT_EQ(f.fwd[0].mode, 1);
    EXPECT_EQ(f.autoPass, "s3cret");
    EXPECT_EQ(f.checkTimer, "600");
    EXPECT_EQ(f.priority, 1);
    EXPECT_EQ(f.baudIndex, 3);
    EXPECT_EQ(f.portIndex, 12);
    EXPECT_EQ(f.scanList, want.scanList);
    EXPECT_EQ(f.dpiIndex, 4);
    EXPECT_TRUE(f.posix && f.lpn && f.wattHrs && !f.tcpPurge);
}

TEST(ConfigFormStore, NumericEditsAndTimerMinimum) {
    const struct {
        const char* text;
        uint32_t purge;
        uint32_t timer;
    } cases[] = {
        {"", 0, 10},    {"0", 0, 10},   {"9", 9, 10},
        {"10", 10, 10}, {"11", 11, 11}, {"3600", 3600, 3600},
    };
    // The same text goes into both edits. The purge time is kept as read, while the check timer is
    // raised to at least 10: "9" stores 9 and 10, and "11" stores 11 in both.
    for (const auto& c : cases) {
        vel::Options o;
        // Starting from a loaded form keeps the other controls in step with the options, so just
        // the two edits differ.
        vel::ConfigForm f = vel::loadConfigForm(o);
        f.purge = c.text;
        f.checkTimer = c.text;
        vel::storeConfigForm(f, o);
        EXPECT_EQ(o.purgeTimer, c.purge) << '"' << c.text << '"';
        EXPECT_EQ(o.updateAutoCheckTimer, c.timer) << '"' << c.text << '"';
    }
}

// Each text loses what does not fit its buffer with the terminator: 300 characters become 255, 200
// become 127 and 40 become 15.
TEST(ConfigFormStore, TextIsCutToItsBuffer) {
    vel::Options o;
    vel::ConfigForm f = vel::loadConfigForm(o);
    f.logFolder = std::string(300, 'L');
    f.autoUser = std::string(200, 'u');
    f.autoPass = std::string(200, 'p');
    f.eblVersion = std::string(40, '1');
    vel::storeConfigForm(f, o);
    EXPECT_EQ(std::strlen(o.logRootFolder), 255u);
    EXPECT_EQ(std::strlen(o.autoUser), 127u);
    EXPECT_EQ(std::strlen(o.autoPass), 127u);
    EXPECT_EQ(std::strlen(o.autoEBLVersion), 15u);
}

// A speed that is not in the list shows the entry for 115200, so 9600 and 0 both give index 1.
// This differs from the other lists, which show -1 for a value they do not have.
TEST(ConfigFormLoad, SpeedListIndexFromBaud) {
    const struct {
        uint32_t baud;
        int index;
    } cases[] = {{19200, 0}, {115200, 1}, {230400, 2}, {460800, 3}, {921600, 4}, {9600, 1}, {0, 1}};
    for (const auto& c : cases) {
        vel::Options o;
        o.baud = c.baud;
        EXPECT_EQ(vel::loadConfigForm(o).baudIndex, c.index) << c.baud;
    }
}

// A stored value that a list has no entry for shows no entry, and OK leaves
// the value as it was instead of writing -1 into it.
TEST(ConfigFormLoad, ValuesBeyondAListAreKept) {
    vel::Options o;
    o.port = 99;
    o.fwd[1].mode = 7;
    o.processPriority = 9;
    // The DPI list still takes 4, as filledForm shows, so 5 is the first value beyond it.
    o.dpiAware1 = 5;
    const vel::ConfigForm f = vel::loadConfigForm(o);
    EXPECT_EQ(f.portIndex, -1);
    EXPECT_EQ(f.fwd[1].mode, -1);
    EXPECT_EQ(f.priority, -1);
    EXPECT_EQ(f.dpiIndex, -1);
    vel::storeConfigForm(f, o);
    EXPECT_EQ(o.port, 99u);
    EXPECT_EQ(o.fwd[1].mode, 7u);
    EXPECT_EQ(o.processPriority, 9u);
    EXPECT_EQ(o.dpiAware1, 5u);
}

// Destinations count from 0 in the array, so destination three is fwd[2].
TEST(ConfigFormLoad, DefaultsShowDestinationThreeActive) {
    const vel::ConfigForm f = vel::loadConfigForm(vel::Options{});
    EXPECT_FALSE(f.fwd[0].active);
    EXPECT_TRUE(f.fwd[2].active);
    EXPECT_EQ(f.fwd[0].port, "5041");
    EXPECT_EQ(f.purge, "300");
    EXPECT_EQ(f.priority, 3);
}

// The order of the members matters: sink is a reference into debug and has to be declared after
// it.
struct DebugLines : ::testing::Test {
    vel::ScopedOptions opts;
    vel::test::DebugCapture debug;
    CaptureSink& sink = debug.sink;
};

TEST_F(DebugLines, LoadAndStoreWriteTheirLines) {
    opts.get().dpiAware1 = 2;
    vel::ConfigForm f = vel::loadConfigForm(opts.get());
    EXPECT_EQ(sink.lines, (Lines{"dpi_aware=2"}));
    // Clearing drops the line written by the load, so the last check sees just what the store
    // writes.
    sink.lines.clear();
    f.purge = "45";
    f.priority = 0;
    f.dpiIndex = 3;
    f.autoPass = "hidden-pass";
    vel::storeConfigForm(f, opts.get());
    // The whole list is compared, which fixes the order of the lines and also shows that the
    // changed password is not among them.
    EXPECT_EQ(sink.lines, (Lines{"purgeTimer=45", "process_priority=0", "dpi_aware=3"}));
}

TEST(DebugForm, EveryBoxHasItsOwnOption) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < vel::kDebugBoxes.size(); ++i) {
        // insert reports false in second when the name is already in the set, which catches two
        // boxes with one name.
        EXPECT_TRUE(names.insert(vel::kDebugBoxes[i].name).second) << vel::kDebugBoxes[i].name;
        vel::Options o;
        vel::DebugForm none{};
        // All boxes are stored as off first, because one is on by default and would otherwise show
        // up beside box i.
        vel::storeDebugForm(none, o);
        vel::DebugForm one{};
        one[i] = true;
        vel::storeDebugForm(one, o);
        // Comparing the whole form catches two boxes tied to one option: either the second would
        // show as well, or its own "off" would wipe out box i.
        EXPECT_EQ(vel::loadDebugForm(o), one) << vel::kDebugBoxes[i].name;
    }
}

TEST(DebugForm, LoadShowsDefaults) {
    const vel::DebugForm f = vel::loadDebugForm(vel::Options{});
    // The one box that is on by default is found by name, so the order of kDebugBoxes may change.
    // The std::string makes this a comparison of text and not of pointers.
    for (std::size_t i = 0; i < f.size(); ++i)
        EXPECT_EQ(f[i], std::string(vel::kDebugBoxes[i].name) == "CheckBox8DL")
            << vel::kDebugBoxes[i].name;
}

} // namespace
