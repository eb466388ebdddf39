#include "base/problems.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock.h"
#include "base/debug.h"
#include "support/problem_capture.h"

namespace {

using vel::Problem;
using Lines = std::vector<std::string>;

// A failure met again every second is said once; a new text, or the same
// failure after it was mended, is said again; mending says nothing.
TEST(Problems, SaidOncePerCauseAgainWhenItChanges) {
    vel::test::ProblemCapture cap;
    vel::ProblemReporter& p = vel::problems();
    ASSERT_EQ(&p, &cap.reporter);

    for (int second = 0; second < 5; ++second)
        p.report("usb", "USB /dev/ttyUSB0: Permission denied");
    p.report("priority", "priority refused");
    p.report("usb", "USB /dev/ttyUSB0: in use by another program");
    p.report("usb", "USB /dev/ttyUSB0: in use by another program");
    p.clear("usb");
    p.clear("usb");
    p.report("usb", "USB /dev/ttyUSB0: in use by another program");

    EXPECT_EQ(cap.lines, (Lines{"vel: USB /dev/ttyUSB0: Permission denied", "vel: priority refused",
                                "vel: USB /dev/ttyUSB0: in use by another program",
                                "vel: USB /dev/ttyUSB0: in use by another program"}));
    // The order is that of first appearance: a changed text keeps its place.
    EXPECT_EQ(p.current(), (std::vector<Problem>{
                               {"priority", "priority refused"},
                               {"usb", "USB /dev/ttyUSB0: in use by another program"},
                           }));
    EXPECT_EQ(p.text("usb"), "USB /dev/ttyUSB0: in use by another program");
    EXPECT_EQ(p.text("logs"), std::nullopt);
}

// Readers repaint only when something changed: the revision moves on every
// change and on nothing else.
TEST(Problems, RevisionMovesOnlyOnChange) {
    vel::test::ProblemCapture cap;
    vel::ProblemReporter& p = cap.reporter;
    uint64_t seen = p.revision();
    const auto moved = [&] {
        const uint64_t now = p.revision();
        const bool m = now != seen;
        seen = now;
        return m;
    };
    p.report("a", "x");
    EXPECT_TRUE(moved());
    p.report("a", "x");
    EXPECT_FALSE(moved());
    p.report("a", "y");
    EXPECT_TRUE(moved());
    p.clear("b");
    EXPECT_FALSE(moved());
    p.clear("a");
    EXPECT_TRUE(moved());
    p.clearAll();
    EXPECT_FALSE(moved());
}

TEST(Problems, ClearPrefixEndsOnlyThatFamily) {
    vel::test::ProblemCapture cap;
    vel::ProblemReporter& p = cap.reporter;
    p.report("VEL.INI:General/PurgeTimer", "a");
    p.report("VEL.INI", "b");
    p.report("VEL.INI:TCP-Listen/Port-1", "c");
    p.report("usb", "d");
    p.clearPrefix("VEL.INI:");
    EXPECT_EQ(p.current(), (std::vector<Problem>{{"VEL.INI", "b"}, {"usb", "d"}}));
    EXPECT_EQ(vel::problemSummary(p.current()), "b | d");
    EXPECT_EQ(vel::problemSummary({}), "");
    const std::vector<Problem> many = {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}};
    EXPECT_EQ(vel::problemSummary(many), "a | b | c | 2 more (see standard error)");
    EXPECT_EQ(vel::problemSummary(many, 5), "a | b | c | d | e");
}

// A status line leads with the radio's problem, however late it came; a
// note is said like a problem but leaves nothing open.
TEST(Problems, RadioFirstAndNotesLeaveNothingOpen) {
    vel::test::ProblemCapture cap;
    vel::ProblemReporter& p = cap.reporter;
    p.report("logs:/var/log/vel/Log", "log folder full");
    p.report("http", "port in use");
    p.note("ProcessPriority 3 refused");
    p.report("usb", "USB /dev/ttyUSB0: Permission denied (add the user to the dialout group)");
    EXPECT_EQ(cap.lines[2], "vel: ProcessPriority 3 refused");
    EXPECT_EQ(vel::problemSummary(p.byImportance(), 2),
              "USB /dev/ttyUSB0: Permission denied (add the user to the dialout group) | log "
              "folder full | 1 more (see standard error)");
    EXPECT_EQ(p.current().size(), 3u);
    p.clear("usb");
    EXPECT_EQ(vel::problemSummary(p.byImportance()), "log folder full | port in use");
}

TEST(Problems, StampAndProgramName) {
    vel::test::ProblemCapture cap;
    vel::ProblemReporter& p = cap.reporter;
    vel::FixedClock fixed({2026, 12, 16, 7, 5, 9});
    vel::ScopedClock clock(fixed);
    p.setStamped(true);
    p.setProgramName("veld");
    p.report("usb", "gone");
    ASSERT_EQ(cap.lines.size(), 1u);
    const std::string date = vel::dayFirstDates() ? "16/12/26" : "12/16/26";
    EXPECT_EQ(cap.lines[0], date + " 07:05:09 veld: gone");
}

// Reports from worker threads and the main thread at once: each cause said
// once, nothing lost (also run under the thread sanitizer).
TEST(Problems, ManyThreads) {
    vel::test::ProblemCapture cap;
    vel::ProblemReporter& p = cap.reporter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&p, t] {
            for (int i = 0; i < 200; ++i) {
                p.report("cause" + std::to_string(t), "text");
                (void)p.current();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(cap.lines.size(), 4u);
    EXPECT_EQ(p.current().size(), 4u);
}

} // namespace
