// The XModem worker thread with the main thread watching: requests, the
// result handed over once, a stop while sending. Run under ThreadSanitizer
// by CI.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "base/options.h"
#include "firmware/xmodem_thread.h"
#include "support/scratch_logs.h"
#include "xmodem_sim.h"

namespace vel {
namespace {

// A memo shared between two threads: the worker appends lines while the test body searches them,
// so each access to lines_ holds m_ for its whole length.
class LockedMemo : public TextMemo {
  public:
    void appendLine(std::string_view line) override {
        std::lock_guard<std::mutex> lock(m_);
        lines_.emplace_back(line);
    }
    void clear() override {
        std::lock_guard<std::mutex> lock(m_);
        lines_.clear();
    }
    // The line is returned by value, so the caller's copy stays valid after the lock is released
    // and the list changes. An empty memo gives an empty string.
    std::string lastLine() override {
        std::lock_guard<std::mutex> lock(m_);
        return lines_.empty() ? std::string() : lines_.back();
    }
    void setLogStyle() override {}
    bool has(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

  private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

// Polls every 5 ms until the deadline and returns at the first true, so a predicate that consumes
// something, like takeResult, isn't called again after it succeeds. The last call after the loop
// catches a condition that came true during the final sleep.
template <class Pred> bool waitFor(Pred pred, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

std::string writeFirmware(const test::ScratchLogs& logs, size_t size) {
    const auto path = logs.folder() / "radio.ebl";
    const auto data = test::patternFile(size);
    test::writeFile(path, std::string(data.begin(), data.end()));
    return path.string();
}

TEST(XModemThread, TransferRunsOnlyWhileShownAndReportsOnce) {
    test::ScratchLogs logs(options(), "xmt_");
    test::SimBootLine line;
    LockedMemo memo;
    // Declared after the line and the memo it uses, so it is destroyed before them.
    XModemThread worker(line, line);
    worker.setMemo(&memo);
    worker.startThread();
    const std::string path = writeFirmware(logs, 1000);

    ASSERT_EQ(worker.start(path), 0);
    EXPECT_TRUE(worker.isTransferActive());
    // Hidden window: the request waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(worker.state(), XModemState::Start);
    EXPECT_TRUE(line.sent().empty());
    // A second request is refused with 1 while the first still waits in Start, and the refusal is
    // logged with the state's number and name.
    EXPECT_EQ(worker.start(path), 1);
    EXPECT_TRUE(memo.has("Start error: state=1[START]"));

    worker.setWindowShown(true);
    std::optional<XModemState> result;
    // The predicate has to keep what it takes: the result is handed over once, and the next call
    // finds nothing.
    ASSERT_TRUE(waitFor([&] { return (result = worker.takeResult()).has_value(); }));
    EXPECT_EQ(*result, XModemState::SentOk);
    EXPECT_FALSE(worker.takeResult().has_value());
    EXPECT_EQ(worker.state(), XModemState::Idle);
    EXPECT_TRUE(line.finished());
    EXPECT_TRUE(memo.has("Success: xmodem completed OK."));
    EXPECT_EQ(worker.displayName(), "radio.ebl");
    // The next request is taken.
    EXPECT_EQ(worker.start(path), 0);
    worker.xmStop();
}

TEST(XModemThread, StopWhileSendingEndsInOneErrorReport) {
    test::ScratchLogs logs(options(), "xmt_");
    velsim::BootFaults f;
    f.silence = true;
    test::SimBootLine line(f);
    line.realSleep = true;
    XModemThread worker(line, line);
    worker.setWindowShown(true);
    worker.startThread();
    ASSERT_EQ(worker.start(writeFirmware(logs, 4000)), 0);
    // The poll only looks every 5 ms, so the transfer must stay in Sending long enough to be seen.
    ASSERT_TRUE(waitFor([&] { return worker.state() == XModemState::Sending; }));

    worker.xmStop();
    EXPECT_FALSE(worker.isTransferActive());
    // The stop dialog and the poll both ask; exactly one gets the result.
    int reports = 0;
    // Both callers ask in every round, even when the first one got the result, so a result handed
    // out twice would make reports 2. The join comes before the second ask, so the plain int is
    // never touched by two threads at once.
    ASSERT_TRUE(waitFor([&] {
        std::thread dialog([&] {
            if (worker.takeResult())
                ++reports;
        });
        dialog.join();
        if (worker.takeResult())
            ++reports;
        return reports > 0;
    }));
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(worker.busy());
    EXPECT_EQ(worker.state(), XModemState::Idle);
}

TEST(XModemThread, UnreadableFileReturnsToIdleWithoutReport) {
    test::ScratchLogs logs(options(), "xmt_");
    test::SimBootLine line;
    LockedMemo memo;
    XModemThread worker(line, line);
    worker.setMemo(&memo);
    worker.setWindowShown(true);
    worker.startThread();
    // The request is accepted before the file is opened: start gives 0, and the failure shows up
    // later as a memo line and a return to Idle, with no result to take.
    ASSERT_EQ(worker.start((logs.folder() / "missing.ebl").string()), 0);
    ASSERT_TRUE(waitFor([&] { return worker.state() == XModemState::Idle && !worker.busy(); }));
    EXPECT_FALSE(worker.takeResult().has_value());
    EXPECT_TRUE(memo.has("Can't open " + (logs.folder() / "missing.ebl").string()));
}

} // namespace
} // namespace vel
