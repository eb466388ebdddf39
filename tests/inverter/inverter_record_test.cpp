/*
 * Checks how one inverter record turns telemetry into the texts of its list row and report row.
 * Telemetry enters as a base64 frame through parse(), as a raw block through telem_2018_set(), or
 * as header fields set by hand and followed by recompute(); the tests then compare the resulting
 * strings exactly, padding included. The fixture sets options and a fixed clock before a record
 * exists, because units, date order and report time depend on them. Where a record has to reach
 * its surroundings, FakeOwner takes the calls and logs them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/options.h"
#include "base/text.h"
#include "codec/base64.h"
#include "inverter/block2018.h"
#include "inverter/inverter_record.h"
#include "inverter/record_owner.h"
#include "inverter/row_inputs.h"

namespace {

// 52 base64 characters without padding form 13 groups of three bytes, hence the length of 39
// checked before parsing.
constexpr const char* kWorkedExample = "vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA";

// Logs a record's calls in order and with repeats, so a test can check how often something was
// asked as well as what. The record holds a plain pointer to it, so the tests declare the owner
// before the record and it is destroyed later.
struct FakeOwner : vel::RecordOwner {
    std::vector<std::pair<uint32_t, uint8_t>> reads;
    std::vector<int32_t> repaints;
    std::vector<std::pair<uint32_t, int>> links;
    int stores = 0;

    void requestVidRead(vel::TInverterRecord& r, uint8_t vid) override {
        reads.emplace_back(r.serial(), vid);
    }
    void repaintRow(int32_t row) override { repaints.push_back(row); }
    void setNodeLink(uint32_t serial, int q) override { links.emplace_back(serial, q); }
    void storeRecordInIni(vel::TInverterRecord&) override { ++stores; }
};

class RecordTest : public ::testing::Test {
  protected:
    RecordTest() : clock_(vel::LocalTime{2024, 3, 7, 9, 5, 31, 0}), scopedClock_(clock_) {
        opts_.get().localeGeo = 0; // the test decides units and date order
        opts_.get().celsius = 0;
        opts_.get().dateDMY = 0;
    }

    // ASSERT_EQ needs a void function and, on failure, returns from this helper only; the calling
    // test would carry on with a record that was not parsed.
    static void parseExample(vel::TInverterRecord& r) {
        vel::TBase64 b;
        ASSERT_EQ(b.decode(kWorkedExample), 39u);
        r.parse(b);
    }

    vel::ScopedOptions opts_;
    // scopedClock_ is built from clock_, so clock_ has to be declared first. Destruction runs in
    // reverse and drops the scoped object while the clock still exists.
    vel::FixedClock clock_;
    vel::ScopedClock scopedClock_;
};

TEST_F(RecordTest, WorkedExampleListRow) {
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    vel::TBase64 b;
    ASSERT_EQ(b.decode(kWorkedExample), 39u);
    r.parse(b);
    const vel::DisplayRow& l = r.listRow;
    // The list row pads the serial to ten characters, so nine digits get one leading space; the
    // report row leaves it unpadded.
    EXPECT_EQ(l.serial, " 110076862");
    EXPECT_EQ(l.acWatts, "  49");
    EXPECT_EQ(l.acVolts, " 240");
    EXPECT_EQ(l.frequency, "59");
    EXPECT_EQ(l.linkQuality, "99");
    EXPECT_EQ(l.alarmCodes, "");
    EXPECT_EQ(l.alarmDescription, "");
    // The fraction is cut, not rounded: 14 whole units and 666 thousandths show as 14.66, where
    // rounding would give 14.67.
    EXPECT_EQ(l.lifetime, "   14.66");
    EXPECT_EQ(l.temperature, " 75F"); // 24 C as integer Fahrenheit
    EXPECT_EQ(l.runTime, "   0h  2m");
    // The text stops after 16 characters, so the seconds lose their last digit and 31 shows as 3.
    EXPECT_EQ(l.reportTime, "03/07/24 09:05:3");
    EXPECT_EQ(l.hardware, "");
    EXPECT_EQ(l.firmware, "");
    EXPECT_EQ(l.status, "  RUN-OK");
    EXPECT_EQ(l.modes, "  [ENG ]");
    EXPECT_EQ(l.dayEnergy, "0.00");
    // Row position plus one in at least two digits, a dot, then the record's second counter:
    // position 0 and counter 0 give 01.0.
    EXPECT_EQ(r.rTimerText, "01.0");
    EXPECT_EQ(r.tempC, 24);
    EXPECT_EQ(r.tempF, 75);
    // The raw header keeps the big-endian bytes as received.
    EXPECT_EQ(r.rawHeader[25], 0);
    EXPECT_EQ(r.rawHeader[26], 49);
    // The parsed field combines the two raw bytes above, high byte first: 0 * 256 + 49.
    EXPECT_EQ(r.header.acPower, 49);
}

TEST_F(RecordTest, WorkedExampleReportRow) {
    // Set before parsing, because parse() formats the rows at once; a later change would show only
    // after the rows are formatted again.
    opts_.get().celsius = 1;
    opts_.get().dateDMY = 1;
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    parseExample(r);
    const vel::DisplayRow& p = r.reportRow;
    EXPECT_EQ(p.serial, "110076862");
    // The report row pads the watts to three characters, while the list row pads them to four.
    EXPECT_EQ(p.acWatts, " 49");
    EXPECT_EQ(p.acVolts, "240");
    EXPECT_EQ(p.frequency, "59");
    EXPECT_EQ(p.lifetime, "   14.66");
    EXPECT_EQ(p.temperature, " 24C");
    EXPECT_EQ(p.reportTime, "07/03/24 09:05:3");
    EXPECT_EQ(p.status, "  RUN-OK");
    EXPECT_EQ(p.modes, "  [ENG ]");
    EXPECT_EQ(r.listRow.temperature, " 24C");
}

TEST_F(RecordTest, RowsFromHeaderValues) {
    vel::TInverterRecord r({200000001, 0x34C69A00}, 1);
    // Minutes: 125 splits into 2 h and 5 m.
    r.header.up = 125;
    r.header.lifeK = 3;
    r.header.lifeW = 5; // Wh part 5 shows as .00 (tenths of the three digits)
    // Two bits are set, so both alarm columns must join two names with a plus sign.
    r.header.alarm = 0x0003;
    r.header.acPower = 1234;
    r.header.rssi = 200;
    // One text feeds two columns: the hardware column shows the underscore as a dash, and the part
    // after the space becomes the firmware column.
    r.firmwareText = "ZIZ480_72 HV2.05";
    // Day energy is rounded to two decimals, giving 12.35, unlike the lifetime text, which drops
    // digits.
    r.dayEnergy.dayWh = 12.345;
    r.name = "East roof";
    r.recompute();
    EXPECT_EQ(r.listRow.runTime, "   2h  5m");
    EXPECT_EQ(r.listRow.lifetime, "    3.00");
    EXPECT_EQ(r.reportRow.lifetime, "    3.00");
    EXPECT_EQ(r.listRow.alarmCodes, "0x03 +[DISC]+[AC+p]");
    EXPECT_EQ(r.listRow.alarmDescription, "[DISCONNECT]+[OVER_+VOLT]");
    // Field widths are minimums, so four digits appear whole even in the three-character report
    // field.
    EXPECT_EQ(r.listRow.acWatts, "1234");
    EXPECT_EQ(r.reportRow.acWatts, "1234");
    EXPECT_EQ(r.listRow.linkQuality, "46");
    EXPECT_EQ(r.listRow.hardware, "  480-72");
    EXPECT_EQ(r.listRow.firmware, "HV2.05");
    EXPECT_EQ(r.listRow.dayEnergy, "12.35");
    EXPECT_EQ(r.listRow.name, "East roof");
    EXPECT_EQ(r.reportRow.serial, "200000001");
}

TEST_F(RecordTest, LinkQualityGoesToTheOwnersNodeList) {
    FakeOwner owner;
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    r.owner = &owner;
    // Link quality comes out 154 below this value in the cases tested: 160 gives 6, 184 gives 30
    // and 200 gives 46.
    r.header.rssi = 160;
    r.recompute();
    ASSERT_EQ(owner.links.size(), 1u);
    EXPECT_EQ(owner.links[0], std::make_pair(110076862u, 6));
}

TEST_F(RecordTest, BootloaderModeZeroesValuesAndShowsIdleTexts) {
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    parseExample(r);
    // Day energy and alarm get nonzero values first, so the checks below prove that recompute()
    // cleared or hid them.
    r.dayEnergy.dayWh = 500;
    r.header.alarm = 0x0001;
    r.bootloaderMode = 1;
    r.bootIdleText = "Bootload Idle  2.5s";
    r.recompute();
    EXPECT_EQ(r.header.state, 0x88); // mode bits kept, state BOOTLOAD
    EXPECT_EQ(r.listRow.status, "  BOOTLOAD");
    EXPECT_EQ(r.listRow.modes, "  [ENG ]");
    EXPECT_EQ(r.listRow.acWatts, "   0");
    EXPECT_EQ(r.listRow.acVolts, "   0");
    EXPECT_EQ(r.listRow.frequency, " 0");
    // The whole part of the lifetime survives and the fraction is zeroed, turning 14.66 into
    // 14.00.
    EXPECT_EQ(r.listRow.lifetime, "   14.00");
    EXPECT_EQ(r.listRow.runTime, "   0h  0m");
    EXPECT_EQ(r.listRow.temperature, "BLM");
    // In this mode the alarm column carries the idle text, and the description stays empty
    // although an alarm bit was set.
    EXPECT_EQ(r.listRow.alarmCodes, "Bootload Idle  2.5s");
    EXPECT_EQ(r.listRow.alarmDescription, "");
    EXPECT_EQ(r.listRow.dayEnergy, "0.00");
    EXPECT_EQ(r.dayEnergy.dayWh, 0.0);

    // The next telemetry clears the mode and the values come back.
    r.bootloaderMode = 0;
    // The zeros were written into the record itself, so resetting the flag would not bring the old
    // watts back; the frame has to be parsed again.
    vel::TBase64 b;
    b.decode(kWorkedExample);
    r.parse(b);
    EXPECT_EQ(r.listRow.status, "  RUN-OK");
    EXPECT_EQ(r.listRow.acWatts, "  49");
}

TEST_F(RecordTest, ConstructionClearAndCopy) {
    vel::TInverterRecord r({123456789, 0x34C69A00}, 7);
    EXPECT_EQ(r.index, 7u);
    EXPECT_EQ(r.header.serial, 123456789u);
    EXPECT_EQ(r.header.umac, 0x34C69A00u);
    // The second constructor value fills the upper 32 bits and the serial the lower 32: 123456789
    // is 0x075BCD15.
    EXPECT_EQ(r.mac.value(), 0x34C69A00075BCD15ull);
    EXPECT_EQ(r.listPosition(), 0);
    // Construction formats nothing; the row texts stay empty until a parse or recompute.
    EXPECT_EQ(r.listRow.serial, "");

    vel::TInverterRecord scratch({110076862, 0x34C69A00}, 2);
    parseExample(scratch);
    // Header and mac are copied either way, so the record takes over the other's serial; the flag
    // decides whether the formatted rows come along.
    r.copyFrom(scratch, false);
    EXPECT_EQ(r.header.acPower, 49);
    EXPECT_EQ(r.mac.serial, 110076862u);
    EXPECT_EQ(r.listRow.serial, ""); // rows only on request
    r.copyFrom(scratch, true);
    EXPECT_EQ(r.listRow.serial, " 110076862");

    r.packetCount = 5;
    r.secTimer = 9;
    r.clear();
    EXPECT_EQ(r.packetCount, 0u);
    EXPECT_EQ(r.secTimer, 0u);
    EXPECT_EQ(r.listRow.serial, "");
    EXPECT_EQ(r.reportRow.acWatts, "");
}

TEST_F(RecordTest, DayEnergyAndLogHeaderRollover) {
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    EXPECT_EQ(r.vidTable.serialLog.headerRollover, 20);
    EXPECT_EQ(r.vidTable.serialLog.interval, 60);
    // Each call adds one second of this power: 180 W / 3600 is 0.05 Wh, so 20 calls make 1.0.
    r.header.acPower = 180;
    for (int i = 0; i < 20; ++i)
        r.accumulateDayEnergy(2460377);
    EXPECT_DOUBLE_EQ(r.dayEnergy.dayWh, 1.0);
    EXPECT_EQ(r.dayEnergy.date, 2460377);
    opts_.get().reportHeaderLines = 7;
    // Besides the rows, recompute() carries the header line option into both logs, which until
    // then keep their starting value of 20.
    r.recompute();
    EXPECT_EQ(r.listRow.dayEnergy, "1.00");
    EXPECT_EQ(r.vidTable.serialLog.headerRollover, 7);
    EXPECT_EQ(r.vidTable.telemetryLog.headerRollover, 7);

    // Past midnight the day starts again from the first second's energy.
    r.accumulateDayEnergy(2460378);
    // A changed day number replaces the sum instead of adding to it; otherwise this would be 1.05.
    EXPECT_DOUBLE_EQ(r.dayEnergy.dayWh, 0.05);
    EXPECT_EQ(r.dayEnergy.date, 2460378);
}

TEST_F(RecordTest, PvVoltsSurviveHeaderRows) {
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    // Both slots get old texts: recompute() leaves pvVolts as it stands but must empty dcLink, so
    // a stale 400 cannot linger.
    r.listRow.pvVolts = "31.5";
    r.listRow.dcLink = "400";
    r.recompute();
    EXPECT_EQ(r.listRow.pvVolts, "31.5");
    EXPECT_EQ(r.listRow.dcLink, "");
}

// Builds an 82-byte frame: serial and umac in the first eight bytes, the block from byte 18 on.
// Multi-byte values are stored low byte first, and bytes not set here stay zero.
std::vector<uint8_t> frame2018() {
    std::vector<uint8_t> f(82, 0);
    const uint32_t serial = 150000123;
    for (int i = 0; i < 4; ++i)
        f[i] = uint8_t(serial >> (8 * i));
    const uint32_t umac = 0x34C69A00;
    for (int i = 0; i < 4; ++i)
        f[4 + i] = uint8_t(umac >> (8 * i));
    f[14] = 26;
    f[16] = 184; // link quality 30
    // The offsets below count from the start of the block, so b[28] is f[46]. The pointer holds
    // only while f is not resized.
    uint8_t* b = f.data() + 18;
    auto put16 = [b](int off, unsigned v) {
        b[off] = uint8_t(v);
        b[off + 1] = uint8_t(v >> 8);
    };
    b[6] = 2;
    b[7] = 14;
    b[8] = 7;  // seconds
    b[9] = 3;  // minutes
    b[10] = 5; // hours
    // Days are folded into the hours of the clock text: 1 day and 5 hours show as 29h.
    b[11] = 1; // days
    put16(18, 241);
    put16(22, 398);
    put16(24, 187);
    // In tenths, as is the frequency further down: 315 shows as 31.5 and 601 as 60.1.
    put16(26, 315);
    // Fahrenheit; the record derives (77 - 32) * 5 / 9 = 25 C from it.
    put16(28, 77);
    put16(30, 66);
    put16(32, 1234);
    put16(34, 601);
    put16(36, 0x0003);
    put16(40, 25);
    b[42] = 7;
    return f;
}

TEST_F(RecordTest, Telemetry2018BlockTexts) {
    // Deliberately a different identity, to show that the frame's serial and umac replace the ones
    // given at construction.
    vel::TInverterRecord r({1, 1}, 1);
    const std::vector<uint8_t> f = frame2018();
    ASSERT_TRUE(r.telem_2018_set(f.data(), f.size()));
    EXPECT_EQ(r.header.serial, 150000123u);
    EXPECT_EQ(r.header.umac, 0x34C69A00u);
    EXPECT_EQ(r.count2018, 1);
    EXPECT_EQ(r.rssi2018, 30);
    EXPECT_EQ(r.tempF, 77);
    EXPECT_EQ(r.tempC, 25);
    const vel::DisplayRow& l = r.listRow;
    EXPECT_EQ(l.serial, "150000123");
    EXPECT_EQ(l.acVolts, "241");
    EXPECT_EQ(l.dcLink, "398");
    EXPECT_EQ(l.acWatts, "187");
    EXPECT_EQ(l.pvVolts, "31.5");
    EXPECT_EQ(l.temperature, "77F 25C");
    EXPECT_EQ(l.lifetime, "  1234.66");
    EXPECT_EQ(l.frequency, "60.1");
    EXPECT_EQ(l.linkQuality, "30");
    EXPECT_EQ(l.controllerClock, "29h 03m 07s");
    EXPECT_EQ(l.firmwareVersion, "     2.14");
    EXPECT_EQ(l.buckPwm, "025k 07%");
    EXPECT_EQ(l.status, "  RUN-OK");
    EXPECT_EQ(vel::block2018AlarmCodes(r.block2018), "0x03 +[DISC]+[AC+p]");
    EXPECT_EQ(vel::mpptText(r.block2018), "0 0 0 0 0 0 0 0 0 0 0 0 0");
    // Day energy and the site totals count the block's AC power.
    EXPECT_EQ(r.header.acPower, 187);
    r.accumulateDayEnergy(2461000);
    EXPECT_NEAR(r.dayEnergy.dayWh, 187 / 3600.0, 1e-9);

    // One byte short is refused, and a refused frame must not raise the count.
    EXPECT_FALSE(r.telem_2018_set(f.data(), 81));
    EXPECT_EQ(r.count2018, 1);
}

TEST_F(RecordTest, Telemetry2018TemperatureAndFrequencyEdges) {
    std::vector<uint8_t> f = frame2018();
    f[18 + 28] = 32; // 32 F
    // Both bytes of the voltage are cleared. The block still holds frequency 601, yet the text
    // must read 0.0.
    f[18 + 18] = 0;  // no AC voltage: frequency shows 0
    f[18 + 19] = 0;
    vel::TInverterRecord r({1, 1}, 1);
    r.bootloaderMode = 1;
    r.telem_2018_set(f.data(), f.size());
    EXPECT_EQ(r.tempC, 0);
    EXPECT_EQ(r.listRow.frequency, "0.0");
    // Block rows pad the bootloader mark to eight characters, while header rows show it bare. The
    // temperature itself is still converted, as tempC above shows.
    EXPECT_EQ(r.listRow.temperature, "BLM     ");
}

TEST_F(RecordTest, RecomputeReformatsTheBlockAfterHeaderRows) {
    vel::TInverterRecord r({150000123, 0x34C69A00}, 1);
    const std::vector<uint8_t> f = frame2018();
    r.telem_2018_set(f.data(), f.size());
    // The list row must end up with the block's texts. If the header's formatting came last, the
    // serial would have a leading space.
    r.recompute();
    EXPECT_EQ(r.listRow.serial, "150000123"); // the block's "%9d", not the header's "%10ld"
    EXPECT_EQ(r.listRow.acWatts, "187");
    EXPECT_EQ(r.reportRow.serial, "150000123");
    // The report row comes from the header, which carries the block's power.
    EXPECT_EQ(r.reportRow.acWatts, "187");
}

TEST_F(RecordTest, AutomaticFirmwareReadSeconds) {
    FakeOwner owner;
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    EXPECT_FALSE(r.autoReadFirmware()); // no owner
    r.owner = &owner;
    std::vector<uint32_t> asked;
    // Seconds 0 to 45 ask at 2 and then at each multiple of ten from 10 to 40; second 0 must not
    // ask although it divides by ten.
    for (uint32_t s = 0; s <= 45; ++s) {
        r.secTimer = s;
        if (r.autoReadFirmware())
            asked.push_back(s);
    }
    EXPECT_EQ(asked, (std::vector<uint32_t>{2, 10, 20, 30, 40}));
    ASSERT_EQ(owner.reads.size(), 5u);
    EXPECT_EQ(owner.reads[0], std::make_pair(110076862u, uint8_t('6')));

    // Back to a second that asked before, so the refusals below come from the known firmware text
    // and then from the option.
    r.secTimer = 10;
    r.firmwareText = "HV1.0";
    EXPECT_FALSE(r.autoReadFirmware());
    r.firmwareText.clear();
    opts_.get().pic24AutoReadVersion = 0;
    EXPECT_FALSE(r.autoReadFirmware());
}

TEST_F(RecordTest, RecomputeAndShowRepaintsThroughTheOwner) {
    FakeOwner owner;
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    r.recomputeAndShow(); // no owner: nothing to repaint
    r.owner = &owner;
    r.recomputeAndShow();
    // The record was never sorted into a table, so its position is still 0 and that row is
    // repainted, once.
    EXPECT_EQ(owner.repaints, (std::vector<int32_t>{0}));
    r.writeIni();
    EXPECT_EQ(owner.stores, 1);
}

// The once-a-second refresh formats a record again only when something its
// rows are made of changed; otherwise it moves the texts that follow the
// clock. Either way the rows must be exactly what a recompute makes.
TEST_F(RecordTest, SecondRefreshGivesTheRowsARecomputeGives) {
    // Separate owners keep the calls made by the reference record's recompute() out of the counts
    // checked for the fast one.
    FakeOwner owner, fullOwner;
    vel::TInverterRecord fast({110076862, 0x34C69A00}, 1);
    vel::TInverterRecord full({110076862, 0x34C69A00}, 2);
    fast.owner = &owner;
    full.owner = &fullOwner;
    for (vel::TInverterRecord* r : {&fast, &full}) {
        parseExample(*r);
        r->firmwareText = "0400-72-3.45";
    }
    // Brings the reference record up to date with a full recompute, then compares its texts with
    // those the fast refresh left behind.
    const auto same = [&](const char* what) {
        SCOPED_TRACE(what);
        full.recompute();
        EXPECT_EQ(fast.rTimerText, full.rTimerText);
        EXPECT_EQ(fast.listRow.reportTime, full.listRow.reportTime);
        EXPECT_EQ(fast.reportRow.dayEnergy, full.reportRow.dayEnergy);
        EXPECT_EQ(fast.listRow.dayEnergy, full.listRow.dayEnergy);
        EXPECT_EQ(fast.listRow.temperature, full.listRow.temperature);
        EXPECT_EQ(fast.listRow.acWatts, full.listRow.acWatts);
        EXPECT_EQ(fast.listRow.name, full.listRow.name);
        EXPECT_EQ(fast.reportRow.hardware, full.reportRow.hardware);
        EXPECT_EQ(fast.refreshSecs, 0u);
    };
    // Advances the clock and both records alike, then refreshes the fast one alone. With at most
    // 16 added to 31, the seconds stay below 60.
    const auto second = [&](int secs) {
        clock_.set({2024, 3, 7, 9, 5, 31 + secs, 0});
        for (vel::TInverterRecord* r : {&fast, &full}) {
            ++r->secTimer;
            r->accumulateDayEnergy(vel::julianDay(clock_.now()));
        }
        owner.repaints.clear();
        fast.refreshSecond(vel::RowContext::now(), fast.listPosition());
        EXPECT_EQ(owner.repaints.size(), 1u);
    };
    owner.links.clear();
    // The clock runs from 32 to 43, so the last visible digit of the report time changes from 3 to
    // 4 on the way.
    for (int s = 1; s <= 12; ++s) {
        second(s);
        same("time only");
    }
    // The node list heard the unchanged link once, not every second.
    EXPECT_EQ(owner.links.size(), 1u);
    // Changed directly in the header with no parse, so the refresh has to notice the new value by
    // itself. The steps below do the same for a name, an option and the mode flag.
    fast.header.acPower = full.header.acPower = 77;
    second(13);
    same("a new power");
    fast.name = full.name = "roof";
    second(14);
    same("a new name");
    opts_.get().celsius = 1;
    second(15);
    same("display in Celsius");
    fast.bootloaderMode = full.bootloaderMode = 1;
    second(16);
    same("in the bootloader");
}

TEST(RowTexts, FastFormattingMatchesPrintf) {
    // Adding a half and cutting would fail here: 2.675 is stored slightly below its written value
    // and prints as 2.67, 1.125 is an exact tie, and -0.0 keeps its sign.
    for (double v : {0.0, 0.004, 0.005, 0.015, 1.125, 2.675, 12.3456, 99999.995, 9999999.995, 1e7,
                     1e9 + 0.5, -0.0, -3.333, 0.995, 0.9949999999, 0.0050000001})
        EXPECT_EQ(vel::twoDecimals(v), vel::strf("%.2f", v)) << v;
    // Day energy is a sum of watts/3600 steps: many values sit near a half cent.
    std::mt19937_64 rng(12);
    double sum = 0;
    for (int i = 0; i < 200000; ++i) {
        sum += double(rng() % 400) / 3600.0;
        // Thousandths up to 99999.999; those ending in 5 lie at a half cent, where the rounding
        // direction is hardest to get right.
        const double scaled = double(rng() % 100000000) / 1000.0;
        ASSERT_EQ(vel::twoDecimals(sum), vel::strf("%.2f", sum)) << sum;
        ASSERT_EQ(vel::twoDecimals(scaled), vel::strf("%.2f", scaled)) << scaled;
    }
    // The precision in %.2d counts digits without the sign, so -1 becomes -01, while 12345 is not
    // shortened.
    for (int row : {-12, -1, 0, 1, 9, 10, 99, 100, 12345})
        for (uint32_t secs : {0u, 7u, 10u, 4000000u})
            EXPECT_EQ(vel::rowTimerText(row, secs), vel::strf("%.2d.%d", row, int(secs)))
                << row << " " << secs;
}

TEST_F(RecordTest, DumpShowsHeaderAndReportTexts) {
    vel::TInverterRecord r({110076862, 0x34C69A00}, 1);
    parseExample(r);
    r.header.alarm = 0x0003;
    r.recompute();
    const std::string d = r.dump();
    // rfind with position 0 matches only at the start, so this is a prefix test. The dump shows
    // the full seconds, 31, which the row text cuts.
    EXPECT_EQ(d.rfind("03/07/24 09:05:31  TInverterRecord indx=1\r\n", 0), 0u) << d;
    EXPECT_NE(d.find("Serial=110076862 up=2 size=20 cmd=0.48 vid=3 buf=136\r\n"), std::string::npos)
        << d;
    // The header line prints the raw 666 and 14, while the report line below shows the formatted
    // 14.66.
    EXPECT_NE(d.find(" AcPower=49 AcFreq=59 AcVolt=240 TempC=24 LifeW=666 LifeK=14 Alarm=3\r\n"
                     "[DISCONNECT]+[OVER_+VOLT]\r\n"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("Serial=110076862 Tran= 0 AC-Power= 49 TempP24= 75F AC=59 Volt=240"
                     "Life-Kwh=   14.66***"),
              std::string::npos)
        << d;
}

} // namespace
