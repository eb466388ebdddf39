/*
 * Checks how a priority index from 0 to 3 becomes a thread's nice value, how it is read back, and
 * how refusals are handled. Most tests use a simulated thread that records each request and can
 * refuse to lower its nice value, while a sink captures the debug lines. The code under test can
 * set an index outright, or follow a wanted one, acting just when it differs and not repeating a
 * refused request. The last test uses the system's own calls on the running thread.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/debug.h"
#include "base/options.h"
#include "platform/priority.h"
#include "support/capture_sink.h"

namespace {

using CaptureSink = vel::test::CaptureSink;

// A thread whose nice value only a privileged caller may lower.
struct FakeThread {
    // A lower nice value means a higher priority, so going down is what needs the privilege.
    int nice = 0;
    bool privileged = true;
    std::vector<int> asked;
    vel::platform::PriorityCalls calls() {
        return {[this](int n) {
                    // Recorded before the check, so refused requests count as well.
                    asked.push_back(n);
                    if (n < nice && !privileged)
                        return EACCES;
                    nice = n;
                    return 0;
                },
                [this](int* n) {
                    *n = nice;
                    return 0;
                }};
    }
};

struct PriorityFixture : ::testing::Test {
    vel::ScopedOptions opts;
    CaptureSink sink;
    vel::LineSink* old = nullptr;
    FakeThread thread;
    void SetUp() override {
        old = vel::setDebugSink(&sink);
        vel::setDebugOutput(true);
    }
    void TearDown() override {
        vel::setDebugOutput(false);
        // The sink belongs to the fixture and dies with it, so the earlier one must be back in
        // place by then.
        vel::setDebugSink(old);
    }
};

TEST_F(PriorityFixture, IndexMapsToNiceAndBack) {
    // Each step is worth -5, so index 3 gives -15. Indexes 4 and 99 are out of range and give 0,
    // which reads back as index 0.
    struct Case {
        uint32_t index;
        int nice;
        uint32_t readBack;
    } cases[] = {{0, 0, 0}, {1, -5, 1}, {2, -10, 2}, {3, -15, 3}, {4, 0, 0}, {99, 0, 0}};
    vel::platform::ThreadPriority p(thread.calls());
    for (const Case& c : cases) {
        // Starts each case without lines, so the size check proves that one call writes exactly
        // one line.
        sink.lines.clear();
        EXPECT_EQ(p.SetPriority(c.index), 0) << c.index;
        EXPECT_EQ(thread.nice, c.nice) << c.index;
        EXPECT_EQ(p.currentIndex(), c.readBack) << c.index;
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0],
                  "SetPriority ndx=" + std::to_string(c.index) + " i=" + std::to_string(c.nice));
    }
    // Nice values no index sets read back as normal.
    for (int nice : {-20, -7, 5, 19}) {
        // Values in between are not rounded to the nearest step: -7 reads back as 0, not as 1.
        thread.nice = nice;
        EXPECT_EQ(p.currentIndex(), 0u) << nice;
    }
}

TEST_F(PriorityFixture, RefusalIsReportedAndNotRetriedEverySecond) {
    thread.privileged = false;
    vel::platform::ThreadPriority p(thread.calls());
    EXPECT_EQ(p.follow(3), EACCES);
    // A refusal logs the request first and then the error; 13 is EACCES on Linux.
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0], "SetPriority ndx=3 i=-15");
    EXPECT_NE(sink.lines[1].find("errno=13"), std::string::npos) << sink.lines[1];
    EXPECT_NE(sink.lines[1].find("needs root"), std::string::npos) << sink.lines[1];
    EXPECT_EQ(thread.nice, 0) << "the program runs on at its priority";

    // The same wish keeps returning the remembered code without asking the thread again, so asked
    // stays at one entry.
    for (int second = 0; second < 5; ++second)
        EXPECT_EQ(p.follow(3), EACCES);
    EXPECT_EQ(thread.asked.size(), 1u);

    // Another wanted index is tried again; lowering needs no privilege.
    thread.nice = -5;
    EXPECT_EQ(p.follow(0), 0);
    EXPECT_EQ(thread.nice, 0);
    // Following index 0 in between cleared the remembered refusal. The requests are now -15, 0 and
    // -15.
    EXPECT_EQ(p.follow(3), EACCES) << "a new wish for 3 is asked once more";
    EXPECT_EQ(thread.asked.size(), 3u);
}

TEST_F(PriorityFixture, FollowSetsOnlyWhenDifferent) {
    vel::platform::ThreadPriority p(thread.calls());
    // The first call sets -10; the second finds index 2 already in force and sends nothing.
    EXPECT_EQ(p.follow(2), 0);
    EXPECT_EQ(p.follow(2), 0);
    EXPECT_EQ(thread.asked, std::vector<int>{-10});
    // An index outside 0..3 is normal and, once normal, not set again.
    EXPECT_EQ(p.follow(7), 0);
    EXPECT_EQ(p.follow(7), 0);
    EXPECT_EQ(thread.asked, (std::vector<int>{-10, 0}));
    EXPECT_EQ(sink.lines.back(), "SetPriority ndx=7 i=0");
}

TEST(SystemPriority, ReadsAndRaisesTheCallingThreadsNiceValue) {
    vel::ScopedOptions opts;
    vel::platform::PriorityCalls calls = vel::platform::systemPriorityCalls();
    int before = 0;
    ASSERT_EQ(calls.getNice(&before), 0);
    // Raising the nice value (lower priority) is always allowed.
    vel::platform::ThreadPriority p(calls);
    // 19 is the highest nice value, so there is no room for a step up from there.
    if (before < 19) {
        ASSERT_EQ(calls.setNice(before + 1), 0);
        int after = 0;
        ASSERT_EQ(calls.getNice(&after), 0);
        EXPECT_EQ(after, before + 1);
        // Going back lowers the value again. If that is refused, the thread stays one step nicer
        // for the rest of the run, which does no harm to the other checks.
        const int back = calls.setNice(before); // may be refused when not privileged
        EXPECT_TRUE(back == 0 || back == EACCES || back == EPERM) << back;
    }
}

} // namespace
