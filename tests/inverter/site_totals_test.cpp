/*
 * Checks how the site's inverter count, power and day energy are summed, kept in the options and
 * written to the interval log. A pass resets the totals, adds the records and calls finish(),
 * which compares the energy sum with the value stored in the options and writes the result back.
 * That stored pair of day and text carries the energy from one pass to the next, so the tests set
 * it or move the clock to steer the outcome. intervalLog() is called after a pass and uses its
 * finished totals.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inverter/site_totals.h"
#include "log_fixture.h"

namespace {

namespace fs = std::filesystem;
using veltest::LogFixture;
using veltest::Reading;

class SiteTotalsTest : public LogFixture {
  protected:
    SiteTotalsTest() {
        a = record(110000001, {.acPower = 250, .dayWh = 1000});
        b = record(110000002, {.acPower = 300, .dayWh = 500.5});
    }
    // One second's pass over the given records.
    int32_t pass(std::initializer_list<const vel::TInverterRecord*> records) {
        // The order matters: without the reset the previous pass would be counted again, and
        // finish() needs the complete sum before it compares and stores it. Its result is the
        // number of records added.
        totals.reset();
        for (const vel::TInverterRecord* r : records)
            totals.add(*r);
        return totals.finish();
    }
    // Year and month are fixed, so this matches only while the clock stays in March 2024; days
    // below 10 get a leading zero.
    fs::path intervalLog(int day = 7) const {
        const std::string d = (day < 10 ? "0" : "") + std::to_string(day);
        return root() / ("Log/Month/2024-03-Mar/VEL 2024-03-Mar-" + d + " Interval.log");
    }
    // Reads the clock at each call, so the result moves on after setTime() crosses midnight.
    int32_t today() const { return vel::julianDay(clock_.now()); }

    std::unique_ptr<vel::TInverterRecord> a, b;
    vel::SiteTotals totals;
};

TEST_F(SiteTotalsTest, SumsCountPowerAndEnergy) {
    EXPECT_EQ(pass({a.get(), b.get()}), 2);
    EXPECT_EQ(totals.count(), 2);
    EXPECT_EQ(totals.wattSum(), 550);
    EXPECT_DOUBLE_EQ(totals.kw(), 0.55);
    // 1000 + 500.5 Wh make 1.5005 kWh. The number keeps its full precision, while the text and the
    // stored option are rounded to 1.50.
    EXPECT_DOUBLE_EQ(totals.kwh(), 1.5005);
    EXPECT_EQ(totals.wattText(), "550");
    EXPECT_EQ(totals.kwText(), "0.55");
    EXPECT_EQ(totals.kwhText(), "1.50");
    EXPECT_EQ(opts().dateKwh1, uint32_t(today()));
    EXPECT_STREQ(opts().acKwh1, "1.50");

    totals.reset();
    EXPECT_EQ(totals.count(), 0);
    EXPECT_EQ(totals.wattSum(), 0);
    EXPECT_EQ(totals.kwh(), 0);
    EXPECT_EQ(totals.kwhText(), "0.00");
}

TEST_F(SiteTotalsTest, StoredDayEnergyOnlyRaisesTheSameDay) {
    struct Case {
        const char* what;
        int storedDayOffset;
        const char* stored;
        double kwh;
        const char* text;
    };
    // The records always sum to 1.5005 kWh. The larger of sum and stored value wins, but only if
    // the stored day is today. A decimal comma is accepted on reading and written back as a point.
    const std::vector<Case> cases = {
        {"restart today, stored larger", 0, "12.34", 12.34, "12.34"},
        {"today, stored smaller", 0, "0.50", 1.5005, "1.50"},
        {"stored with a decimal comma", 0, "12,34", 12.34, "12.34"},
        {"stored yesterday", -1, "12.34", 1.5005, "1.50"},
        {"nothing stored", 0, "", 1.5005, "1.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opts().dateKwh1 = uint32_t(today() + c.storedDayOffset);
        vel::copyText(opts().acKwh1, c.stored);
        EXPECT_EQ(pass({a.get(), b.get()}), 2);
        EXPECT_DOUBLE_EQ(totals.kwh(), c.kwh);
        EXPECT_EQ(totals.kwhText(), c.text);
        EXPECT_EQ(opts().dateKwh1, uint32_t(today()));
        EXPECT_STREQ(opts().acKwh1, c.text);
    }
}

TEST_F(SiteTotalsTest, DayEnergyNeverDropsDuringADayAndRestartsAtMidnight) {
    setTime(23, 59, 58);
    pass({a.get(), b.get()});
    EXPECT_EQ(totals.kwhText(), "1.50");
    // An inverter goes silent: its share stays.
    pass({a.get()});
    // The sum is now only 1.00 kWh, but 1.50 was stored for this day and holds. Power has no such
    // floor and falls to 0.25 kW at once.
    EXPECT_EQ(totals.kwhText(), "1.50");
    EXPECT_EQ(totals.kwText(), "0.25");
    // The next day starts from the current sum.
    setTime(0, 0, 1, 8);
    a->dayEnergy.dayWh = 200;
    pass({a.get()});
    // The stored 1.50 belongs to 7 March, so it no longer counts on the 8th and the smaller 0.20
    // replaces it.
    EXPECT_EQ(totals.kwhText(), "0.20");
    EXPECT_EQ(opts().dateKwh1, uint32_t(vel::julianDay(2024, 3, 8)));
    EXPECT_STREQ(opts().acKwh1, "0.20");
}

TEST_F(SiteTotalsTest, NoInvertersLeaveTheStoredTotalsAndWriteNoLog) {
    opts().dateKwh1 = uint32_t(today());
    vel::copyText(opts().acKwh1, "7.25");
    totals.setLogOptions(20, 60);
    // An empty pass must not overwrite the stored 7.25 with zero, nor take it over as its own
    // energy. The log is also skipped, without even creating its folder.
    EXPECT_EQ(pass({}), 0);
    totals.intervalLog();
    EXPECT_EQ(opts().dateKwh1, uint32_t(today()));
    EXPECT_STREQ(opts().acKwh1, "7.25");
    EXPECT_EQ(totals.kwh(), 0);
    EXPECT_FALSE(fs::exists(root() / "Log/Month"));
}

TEST_F(SiteTotalsTest, IntervalLogWritesOneLinePerInterval) {
    // The first number is how many lines share one header, the second the interval in seconds.
    // Thirteen passes span 0 to 120 s, so lines fall due at 0, 60 and 120 s, all under one header.
    totals.setLogOptions(20, 60);
    for (int i = 0; i < 13; ++i) { // every 10 s for two minutes
        pass({a.get(), b.get()});
        totals.intervalLog();
        advance(10);
    }
    EXPECT_EQ(readFile(intervalLog()), "\r\n"
                                       "Date-MDY Time      Inv  AC-Out  AC-kWh \r\n"
                                       "-----------------  ---  ------  ------ \r\n"
                                       "03/07/24 09:05:31    2    0.55    1.50\r\n"
                                       "03/07/24 09:06:31    2    0.55    1.50\r\n"
                                       "03/07/24 09:07:31    2    0.55    1.50\r\n");
}

TEST_F(SiteTotalsTest, IntervalLogHeaderRepeatsAndFolderFaultsAreSkipped) {
    opts().dateDMY = 1;
    totals.setLogOptions(2, 1);
    for (int i = 0; i < 5; ++i) {
        pass({a.get()});
        totals.intervalLog();
        advance(1);
    }
    const auto lines = fileLines(intervalLog());
    ASSERT_EQ(lines.size(), 3u * 3u + 5u);
    EXPECT_EQ(lines[1], "Date-DMY Time      Inv  AC-Out  AC-kWh ");
    EXPECT_EQ(lines[3], "07/03/24 09:05:31    1    0.25    1.00");

    fs::remove_all(root() / "Log/Month");
    // A plain file now has the folder's name, so the log's path cannot be created. The last
    // advance(1) has made another line due, so the call really does try to write.
    std::ofstream(root() / "Log/Month") << "in the way";
    EXPECT_NO_THROW(totals.intervalLog());
    EXPECT_TRUE(fs::is_regular_file(root() / "Log/Month"));
}

} // namespace
