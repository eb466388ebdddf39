/*
 * Exercises a log control block from choosing a path and creating its folder, through deciding
 * when a line or a column header is due, to appending text. The path calls leave their result in
 * the block and append writes there, so a path call has to come first. The fixture's clock stands
 * still until a test moves it, which makes the dates in paths and the time marks exact.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inverter/log_control_block.h"
#include "log_fixture.h"

namespace {

namespace fs = std::filesystem;
using veltest::LogFixture;

using LogBlockTest = LogFixture;

TEST_F(LogBlockTest, PathsFollowTheLogLayoutAndCreateTheirFolders) {
    struct Case {
        const char* what;
        std::string address;
        std::string expected; // below the log root
    };
    const std::vector<Case> cases = {
        {"serial", "", "Log/Serial/VEL Serial 110076862.log"},
        {"serial", "1.2.3.4", "Log/Serial/VEL Serial 110076862.log"},
        {"serial", "1.2.3.45", "Log/TCP/IP 1.2.3.45/Serial/VEL Serial 110076862.log"},
        {"default", "", "Log/Month/2024-03-Mar/VEL 2024-03-Mar-07 Day-Time.log"},
        {"interval", "", "Log/Month/2024-03-Mar/VEL 2024-03-Mar-07 Interval.log"},
        {"default", "10.1.1.20",
         "Log/TCP/IP 10.1.1.20/Month/2024-03-Mar/VEL 2024-03-Mar-07 Day-Time.log"},
        {"telemetry", "", "Log/Telem/Telemetry 110076862.log"},
        {"telemetry", "1.2.3.45", "Log/Telem/Telemetry 110076862.log"},
        {"telemetry", "10.1.1.20", "TCP/IP 10.1.1.20/Log/Telem/Telemetry 110076862.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.address);
        vel::TLogControlBlock b;
        std::string path;
        if (std::string(c.what) == "serial")
            path = b.getPath_SerialNum(c.address, 110076862);
        else if (std::string(c.what) == "telemetry")
            path = b.getPath_SerialNum_Telemetry(c.address, 110076862);
        else
            path = b.getPath_Month(c.address, c.what);
        EXPECT_EQ(path, (root() / c.expected).string());
        // The result is returned and also kept in the block, where append, which takes no path,
        // finds its target.
        EXPECT_EQ(b.path, path);
        EXPECT_EQ(b.folder, fs::path(path).parent_path().string());
        EXPECT_TRUE(fs::is_directory(b.folder));
    }
}

TEST_F(LogBlockTest, MonthFolderFollowsTheClock) {
    clock_.set({2025, 12, 31, 23, 59, 59, 0});
    vel::TLogControlBlock b;
    EXPECT_EQ(b.getPath_Month("", "interval"),
              (root() / "Log/Month/2025-12-Dec/VEL 2025-12-Dec-31 Interval.log").string());
    // One second later the same block must give a new year, month folder and day, so a path from
    // an earlier call may not be reused.
    clock_.set({2026, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(b.getPath_Month("", "default"),
              (root() / "Log/Month/2026-01-Jan/VEL 2026-01-Jan-01 Day-Time.log").string());
}

TEST_F(LogBlockTest, LineCountRestartsOnlyForAFileNotYetThere) {
    vel::TLogControlBlock b;
    // A nonzero count makes the reset visible. The first call finds no file and sets it to 0; once
    // the file exists, the count must survive the same call.
    b.lineCount = 7;
    const std::string path = b.getPath_SerialNum("", 123456789);
    EXPECT_EQ(b.lineCount, 0);
    std::ofstream(path) << "x";
    b.lineCount = 7;
    b.getPath_SerialNum("", 123456789);
    EXPECT_EQ(b.lineCount, 7);
}

TEST_F(LogBlockTest, DueCountsOnlyTheTimeOfDaySinceTheMark) {
    struct Case {
        const char* what;
        vel::LocalTime mark; // year 0: never marked
        vel::LocalTime now;
        bool due;
    };
    // The difference is taken between times of day, with midnight wrapped: 23:59:30 to 00:00:30 is
    // -86370 s + 86400 s = 60 s, so due. The date plays no part, hence a day and 10 s counts as 10
    // s. A block without a mark behaves as if marked at midnight.
    const std::vector<Case> cases = {
        {"never marked, 59 s after midnight", {0}, {2024, 3, 7, 0, 0, 59, 0}, false},
        {"never marked, a minute after midnight", {0}, {2024, 3, 7, 0, 1, 0, 0}, true},
        {"59.9 s later", {2024, 3, 7, 10, 0, 0, 0}, {2024, 3, 7, 10, 0, 59, 900}, false},
        {"60 s later", {2024, 3, 7, 10, 0, 0, 0}, {2024, 3, 7, 10, 1, 0, 0}, true},
        {"over midnight, 59 s", {2024, 3, 7, 23, 59, 30, 0}, {2024, 3, 8, 0, 0, 29, 0}, false},
        {"over midnight, 60 s", {2024, 3, 7, 23, 59, 30, 0}, {2024, 3, 8, 0, 0, 30, 0}, true},
        {"a day and 10 s later", {2024, 3, 7, 10, 0, 0, 0}, {2024, 3, 8, 10, 0, 10, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vel::TLogControlBlock b;
        if (c.mark.year != 0) {
            // markNow reads the clock, so the clock must show the mark's time first and the
            // current time afterwards.
            clock_.set(c.mark);
            b.markNow();
        }
        clock_.set(c.now);
        EXPECT_EQ(b.isDue(), c.due);
    }
}

TEST_F(LogBlockTest, MarkNowStoresJulianDayAndMilliseconds) {
    clock_.set({2024, 3, 7, 1, 2, 3, 456});
    vel::TLogControlBlock b;
    b.markNow();
    EXPECT_EQ(b.markDate, vel::julianDay(2024, 3, 7));
    // 01:02:03.456 is (3600 + 120 + 3) * 1000 + 456 = 3723456 ms since midnight.
    EXPECT_EQ(b.markTime, 3723456);
}

TEST_F(LogBlockTest, HeaderRepeatsAfterRolloverLines) {
    vel::TLogControlBlock b;
    b.headerRollover = 3;
    std::vector<bool> due;
    // Asking also counts: nothing else happens between the calls, yet with a rollover of 3 the
    // answer is true at calls 1, 4 and 7. Ask once per line written.
    for (int i = 0; i < 7; ++i)
        due.push_back(b.headerDue());
    EXPECT_EQ(due, (std::vector<bool>{true, false, false, true, false, false, true}));
}

TEST_F(LogBlockTest, AppendWritesHeaderFirstAndSkipsAnUnwritableFile) {
    vel::TLogControlBlock b;
    b.getPath_SerialNum("", 123456789);
    EXPECT_TRUE(b.append("H\r\n", "one\r\n"));
    EXPECT_TRUE(b.append("H\r\n", "two\r\n"));
    EXPECT_EQ(readFile(b.path), "H\r\none\r\ntwo\r\n");

    // A regular file where the month folder should be.
    fs::create_directories(root() / "Log");
    // The temporary stream closes at the end of the statement, so the obstacle is on disk before
    // the path call tries to create the folder.
    std::ofstream(root() / "Log/Month") << "in the way";
    vel::TLogControlBlock m;
    EXPECT_NO_THROW(m.getPath_Month("", "default"));
    // The failed folder creation stays silent in the path call and shows up here, as a false
    // result without an exception.
    EXPECT_FALSE(m.append("H\r\n", "lost\r\n"));
    EXPECT_TRUE(fs::is_regular_file(root() / "Log/Month"));
}

} // namespace
