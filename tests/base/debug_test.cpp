/*
 * Checks the debug line output, the date and time stamps, the Julian day count and the replacement
 * of unprintable characters. The debug tests send lines through VEL_DEBUG into a capturing sink
 * and compare what arrived there. The stamp test installs a fixed clock first, so its expected
 * texts are constant.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/debug.h"
#include "base/options.h"
#include "support/capture_sink.h"

namespace {

using CaptureSink = vel::test::CaptureSink;

struct DebugFixture : ::testing::Test {
    vel::ScopedOptions opts;
    vel::test::DebugCapture debug;
    CaptureSink& sink = debug.sink;
};

TEST_F(DebugFixture, NoPrefixWithoutSourceCode) {
    VEL_DEBUG(true, "RX OK");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], "RX OK");
}

TEST_F(DebugFixture, SequenceNumbersCountLinesNotShown) {
    opts.get().sourceCode = 1;
    VEL_DEBUG(true, "a");
    vel::setDebugOutput(false);
    VEL_DEBUG(true, "hidden");
    vel::setDebugOutput(true);
    VEL_DEBUG(true, "b");
    VEL_DEBUG(false, "area off: no prefix taken");
    VEL_DEBUG(true, "c");
    ASSERT_EQ(sink.lines.size(), 3u);
    const auto seq = [](const std::string& l) { return std::stoul(l.substr(0, l.find(' '))); };
    // The hidden line took a number without reaching the sink: if a has n, hidden has n + 1 and b
    // has n + 2. The line with a false condition took none, so c has n + 3.
    EXPECT_EQ(seq(sink.lines[1]), seq(sink.lines[0]) + 2);
    EXPECT_EQ(seq(sink.lines[2]), seq(sink.lines[1]) + 1);
    EXPECT_NE(sink.lines[0].find(" debug_test.cpp,"), std::string::npos);
    EXPECT_EQ(sink.lines[0].back(), 'a');
}

TEST(Stamps, DateTimeAndTime) {
    vel::FixedClock c({2026, 3, 7, 9, 5, 2, 0});
    vel::ScopedClock sc(c);
    EXPECT_EQ(vel::dateTimeStamp(false), "03/07/26 09:05:02 ");
    EXPECT_EQ(vel::dateTimeStamp(true), "07/03/26 09:05:02 ");
    EXPECT_EQ(vel::timeStamp(), "09:05:02 ");
}

TEST(Stamps, JulianDay) {
    EXPECT_EQ(vel::julianDay(2000, 1, 1), 2451545);
    EXPECT_EQ(vel::julianDay(2026, 12, 16) + 1, vel::julianDay(2026, 12, 17));
    // 2024 is a leap year, so 29 February lies between these dates.
    EXPECT_EQ(vel::julianDay(2024, 2, 28) + 2, vel::julianDay(2024, 3, 1));
}

TEST(Printable, Range) {
    EXPECT_EQ(vel::printable('A'), 'A');
    EXPECT_EQ(vel::printable(31), '*');
    EXPECT_EQ(vel::printable(127), 127);
    EXPECT_EQ(vel::printable(200), '*');
}

} // namespace
