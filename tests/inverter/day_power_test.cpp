// The day's power curve: the interval log read back as the totals wrote it,
// damaged lines skipped, readings averaged per minute, and the day change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inverter/day_power.h"
#include "inverter/interval_log_reader.h"
#include "inverter/log_control_block.h"
#include "inverter/site_totals.h"
#include "log_fixture.h"

namespace {

using veltest::LogFixture;

class IntervalLogReadBack : public LogFixture {};

TEST_F(IntervalLogReadBack, ReadsWhatTheSiteTotalsWrote) {
    auto a = record(110000001, {.acPower = 250, .dayWh = 1000});
    auto b = record(110000002, {.acPower = 1300, .dayWh = 500.5});
    vel::SiteTotals totals;
    totals.setLogOptions(3, 60); // the header repeats inside the file
    for (int i = 0; i < 8; ++i) {
        b->header.acPower = static_cast<uint16_t>(1300 + i * 10);
        totals.reset();
        totals.add(*a);
        totals.add(*b);
        totals.finish();
        totals.intervalLog();
        advance(60);
    }
    const std::string path = vel::intervalLogPath({2024, 3, 7, 23, 0, 0, 0});
    EXPECT_EQ(path, totals.logBlock().path);
    const auto points = vel::readIntervalLog(path);
    ASSERT_EQ(points.size(), 8u);
    EXPECT_EQ(points[0].secondOfDay, (9 * 60 + 5) * 60 + 31);
    EXPECT_EQ(points[7].secondOfDay, (9 * 60 + 12) * 60 + 31);
    EXPECT_EQ(points[0].inverters, 2);
    EXPECT_DOUBLE_EQ(points[0].kw, 1.55);
    EXPECT_DOUBLE_EQ(points[7].kw, 1.62);
    EXPECT_DOUBLE_EQ(points[7].kwh, 1.50);
}

TEST(IntervalLogParse, KeepsOnlyWholeDataLines) {
    const std::string text = "\r\n"
                             "Date-DMY Time      Inv  AC-Out  AC-kWh \r\n"
                             "-----------------  ---  ------  ------ \r\n"
                             "07/03/24 00:00:00    2    0.55    1.50\r\n" // day first: fine
                             "03/07/24 12:30:05  120  123,45  456,78\n"   // decimal comma, LF
                             "03/07/24 12:31:05  120  123.45\r\n"         // cut short
                             "03/07/24 12:32:05  120  123.45  4.5  9\r\n" // extra word
                             "03/07/24 24:00:00    1    0.10    0.10\r\n" // no such hour
                             "03/07/24 12:33:0\r\n"                       // torn write
                             "03/07/24 12:34:05    x    0.10    0.10\r\n"
                             "03/07/24 12:35:05    1   -0.10    0.10\r\n"
                             "03/07/24 12:36:05    1    1e99    0.10\r\n"
                             "03/07/24 23:59:59    1    0.01   12.00"; // no line end
    const auto points = vel::parseIntervalLog(text);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].secondOfDay, 0);
    EXPECT_EQ(points[1].secondOfDay, 12 * 3600 + 30 * 60 + 5);
    EXPECT_EQ(points[1].inverters, 120);
    EXPECT_DOUBLE_EQ(points[1].kw, 123.45);
    EXPECT_DOUBLE_EQ(points[1].kwh, 456.78);
    // "1e99" is a number a damaged file could hold; the chart copes with it
    // as with any reading, so only text that is not a number is refused.
    EXPECT_EQ(points[2].secondOfDay, 12 * 3600 + 36 * 60 + 5);
    EXPECT_EQ(points[3].secondOfDay, 86399);
    EXPECT_DOUBLE_EQ(points[3].kwh, 12.0);
}

TEST(IntervalLogParse, MissingFileGivesNoPoints) {
    EXPECT_TRUE(vel::readIntervalLog("/nonexistent/vel/Interval.log").empty());
}

TEST(PowerHistoryTest, AveragesReadingsPerMinuteAndIgnoresTimeGoingBack) {
    using Change = vel::PowerHistory::Change;
    vel::PowerHistory h;
    EXPECT_EQ(h.add(600, 1.0), Change::Appended);
    EXPECT_EQ(h.add(601, 2.0), Change::Replaced);
    EXPECT_EQ(h.add(659, 3.0), Change::Replaced);
    EXPECT_EQ(h.add(660, 10.0), Change::Appended);
    EXPECT_EQ(h.add(659, 99.0), Change::None); // the clock went back
    EXPECT_EQ(h.add(30, 99.0), Change::None);
    ASSERT_EQ(h.points().size(), 2u);
    EXPECT_EQ(h.points()[0].secondOfDay, 659);
    EXPECT_DOUBLE_EQ(h.points()[0].value, 2.0);
    EXPECT_EQ(h.points()[1].secondOfDay, 660);
    EXPECT_DOUBLE_EQ(h.points()[1].value, 10.0);
}

TEST(DayPowerTest, RefillThenSecondsThenANewDay) {
    vel::DayPower day;
    const vel::LocalTime morning{2024, 3, 7, 10, 0, 0, 0};
    // Lines out of order (the clock was set back) are put in time order.
    day.load(morning, {{8 * 3600, 3, 0.5, 0.2}, {7 * 3600, 3, 0.1, 0.1}, {9 * 3600, 3, 2.0, 1.0}});
    ASSERT_EQ(day.site().points().size(), 3u);
    EXPECT_EQ(day.site().points()[0].secondOfDay, 7 * 3600);
    EXPECT_DOUBLE_EQ(day.dayKwh(), 1.0);
    EXPECT_DOUBLE_EQ(day.peakKw(), 2.0);

    day.selectInverter(110000001);
    auto step = day.second(morning, 1.5, 0.0, 250.0); // totals with no inverter yet say 0
    EXPECT_FALSE(step.newDay);
    EXPECT_EQ(step.site, vel::PowerHistory::Change::Appended);
    EXPECT_EQ(step.inverter, vel::PowerHistory::Change::Appended);
    EXPECT_DOUBLE_EQ(day.dayKwh(), 1.0); // never drops during the day
    step = day.second({2024, 3, 7, 10, 0, 1, 0}, 1.5, 1.2, std::nullopt);
    EXPECT_EQ(step.inverter, vel::PowerHistory::Change::None);
    EXPECT_DOUBLE_EQ(day.dayKwh(), 1.2);
    ASSERT_EQ(day.site().points().size(), 4u);

    day.selectInverter(110000002); // another inverter starts its own curve
    EXPECT_TRUE(day.inverterCurve().points().empty());

    step = day.second({2024, 3, 8, 0, 0, 0, 0}, 0.0, 0.0, 10.0);
    EXPECT_TRUE(step.newDay);
    EXPECT_EQ(day.site().points().size(), 1u);
    EXPECT_EQ(day.inverterCurve().points().size(), 1u);
    EXPECT_DOUBLE_EQ(day.dayKwh(), 0.0);
    EXPECT_DOUBLE_EQ(day.peakKw(), 0.0);
}

} // namespace
