/*
 * Checks how streamed text becomes the lines of a memo, and how a bounded line queue accounts for
 * the lines it refuses. The fixture attaches a terminal to a recording memo through a device, so
 * streamed text and lines written straight to the device end up in one vector that the tests
 * compare. The memo locks around its own calls, but the tests read the vector directly, which is
 * sound because the writing threads are joined first. The queue tests use no terminal and follow
 * the counts that a push or a take hands back.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/debug.h"
#include "base/options.h"
#include "base/text_device.h"

namespace {

// Records lines the way a memo on the GUI thread would see them.
struct RecordingMemo : vel::TextMemo {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool styled = false;
    void appendLine(std::string_view l) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(l);
    }
    void clear() override {
        std::lock_guard lock(mutex);
        lines.clear();
    }
    // Returns a copy made under the lock, and an empty string before the first line, since back()
    // on an empty vector is undefined.
    std::string lastLine() override {
        std::lock_guard lock(mutex);
        return lines.empty() ? std::string() : lines.back();
    }
    void setLogStyle() override { styled = true; }
};

struct TerminalFixture : ::testing::Test {
    // Declared first and so destroyed last, after the device and the terminal that were attached
    // to it.
    RecordingMemo memo;
    vel::TTextDevice device;
    vel::TTerminal terminal;
    void SetUp() override { vel::Attach(terminal, &memo, device); }
};

TEST_F(TerminalFixture, LineEndsAndFlushesCompleteLines) {
    EXPECT_TRUE(memo.styled);
    terminal << "VEL Info" << std::endl << std::endl; // endl's flush adds no blank line
    terminal << "partial" << std::flush;
    terminal << "a\nb\n";
    // Text without a line end stays pending: the list below lacks it and the last line is still
    // "b" until flush() turns it into a line.
    terminal << "no end yet";
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"VEL Info", "", "partial", "a", "b"}));
    EXPECT_EQ(vel::lastMemoLine(terminal), "b");
    terminal.flush();
    EXPECT_EQ(vel::lastMemoLine(terminal), "no end yet");
}

TEST_F(TerminalFixture, OverLongLinesAreCutAt4096) {
    struct Case {
        std::size_t length;
        // Both sides of the limit: 4096 characters pass whole, 4097 lose one, 10000 lose 5904.
        std::size_t kept;
    } cases[] = {{4095, 4095}, {4096, 4096}, {4097, 4096}, {10000, 4096}};
    for (const Case& c : cases) {
        memo.clear();
        terminal << std::string(c.length, 'x') << "\nnext\n";
        ASSERT_EQ(memo.lines.size(), 2u) << c.length;
        EXPECT_EQ(memo.lines[0].size(), c.kept) << c.length;
        EXPECT_EQ(memo.lines[1], "next") << "the cut tail must not spill into the next line";
    }
    memo.clear();
    // This path bypasses the stream, so the cut has to hold for lines handed straight to the
    // device too.
    device.writeLine(std::string(5000, 'y'));
    ASSERT_EQ(memo.lines.size(), 1u);
    EXPECT_EQ(memo.lines[0].size(), 4096u);
}

TEST_F(TerminalFixture, WithoutMemoLinesAreDroppedAndReattachWorks) {
    vel::Attach(terminal, nullptr, device);
    terminal << "lost" << std::endl;
    EXPECT_EQ(vel::lastMemoLine(terminal), "");
    vel::Attach(terminal, &memo, device);
    terminal << "kept" << std::endl;
    EXPECT_EQ(memo.lines, std::vector<std::string>{"kept"});
}

TEST_F(TerminalFixture, WorkerLinesStayInOrderWithMainThreadLines) {
    terminal << "main 1" << std::endl;
    // The worker streams through a terminal of its own and shares only the device. Joining before
    // "main 2" fixes the expected order.
    std::thread([&] {
        vel::TTerminal own(&device);
        own << "worker 1" << std::endl;
    }).join();
    terminal << "main 2" << std::endl;
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"main 1", "worker 1", "main 2"}));
}

// Several threads writing whole lines at once: no line is torn or lost, and
// each thread's lines keep their order.
TEST_F(TerminalFixture, ConcurrentWholeLinesArriveIntactAndInPerThreadOrder) {
    constexpr int kThreads = 4, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                device.writeLine(std::to_string(t) + ":" + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    ASSERT_EQ(memo.lines.size(), static_cast<std::size_t>(kThreads * kLines));
    // next[t] is the number due from thread t: "2:17" is right only while next[2] is 17, which
    // then becomes 18. How the threads interleave is left open.
    std::vector<int> next(kThreads, 0);
    for (const std::string& l : memo.lines) {
        const auto colon = l.find(':');
        ASSERT_NE(colon, std::string::npos) << l;
        const int t = std::stoi(l.substr(0, colon));
        EXPECT_EQ(std::stoi(l.substr(colon + 1)), next[t]++) << l;
    }
}

TEST(DebugTerminal, DebugLinesReachTheDebugMemo) {
    vel::ScopedOptions opts;
    RecordingMemo memo;
    vel::Attach(vel::debugTerminal(), &memo, vel::debugDevice());
    vel::LineSink* old = vel::setDebugSink(&vel::debugDevice());
    vel::setDebugOutput(true);
    VEL_DEBUG(true, "SetPriority ndx=%d i=%d", 3, -15);
    std::thread([] { VEL_DEBUG(true, "from worker"); }).join();
    vel::setDebugOutput(false);
    VEL_DEBUG(true, "not shown");
    vel::setDebugSink(old);
    // The memo is a local of this test, so the debug terminal must let go of it before it is
    // destroyed.
    vel::Attach(vel::debugTerminal(), nullptr, vel::debugDevice());
    EXPECT_EQ(memo.lines, (std::vector<std::string>{"SetPriority ndx=3 i=-15", "from worker"}));
}

TEST(LineQueue, BoundedByLinesAndBytesAndCountsDrops) {
    // At most 3 lines and 10 bytes. "abcd" and "efgh" make 8, "ijk" would make 11, and "ij" lands
    // exactly on 10, which is still accepted.
    vel::LineQueue q(3, 10);
    bool wasEmpty = false;
    EXPECT_TRUE(q.push("abcd", &wasEmpty));
    EXPECT_TRUE(wasEmpty);
    EXPECT_TRUE(q.push("efgh", &wasEmpty));
    EXPECT_FALSE(wasEmpty);
    EXPECT_FALSE(q.push("ijk")) << "11 bytes exceed the byte bound";
    EXPECT_TRUE(q.push("ij"));
    // An empty line adds no bytes, so only the count of 3 lines can refuse it.
    EXPECT_FALSE(q.push("")) << "line bound";
    std::uint64_t dropped = 0;
    EXPECT_EQ(q.takeAll(&dropped), (std::vector<std::string>{"abcd", "efgh", "ij"}));
    EXPECT_EQ(dropped, 2u);
    EXPECT_TRUE(q.push("zz", &wasEmpty));
    EXPECT_TRUE(wasEmpty) << "the next batch wakes the reader again";
    EXPECT_EQ(q.takeAll(&dropped), std::vector<std::string>{"zz"});
    EXPECT_EQ(dropped, 0u) << "drops are reported once";
    EXPECT_EQ(q.droppedTotal(), 2u);
}

// Dropped lines are newer than every queued one: their count comes with the
// take that empties the queue, never in the middle of older lines.
TEST(LineQueue, PartialTakesReportDropsOnlyWhenDrained) {
    vel::LineQueue q(2, 1000);
    q.push("a");
    q.push("b");
    q.push("c");
    // Starts at a value no take here reports, so the 0 expected below proves that take() writes
    // the count even when it has nothing to report.
    std::uint64_t dropped = 99;
    std::size_t remaining = 0;
    EXPECT_EQ(q.take(1, &dropped, &remaining), std::vector<std::string>{"a"});
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_TRUE(q.push("d")) << "room again after a take";
    EXPECT_EQ(q.take(5, &dropped, &remaining), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(dropped, 1u);
}

} // namespace
