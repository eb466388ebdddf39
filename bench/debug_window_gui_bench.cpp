// The debug window under load: worker threads write debug lines at a given
// total rate (0 = as fast as they can) while the GUI thread runs its event
// loop on the offscreen platform. Reports the lines per second that reached
// the window, the lines dropped by the bounded queue, and the worst lateness
// of a 5 ms timer on the GUI thread (how long the window could not respond),
// with its 99th percentile, which a loaded machine's scheduling disturbs less.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/debug.h"
#include "base/options.h"
#include "app/ui/debug_window.h"
#include "app/ui/memo_binding.h"

namespace {

using Clock = std::chrono::steady_clock;

void writer(int id, int perSecond, const std::atomic<bool>& stop, std::atomic<long>& written) {
    const auto start = Clock::now();
    long n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        if (perSecond > 0) {
            const auto due = start + std::chrono::microseconds(n * 1000000L / perSecond);
            if (Clock::now() < due) {
                std::this_thread::sleep_until(due);
                continue;
            }
        }
        VEL_DEBUG(true, "ZPanServer::handlePacket worker %d line %ld WS=ABCDEFGHIJKLMNOPQRSTUVWX",
                  id, n);
        ++n;
    }
    written += n;
}

void BM_DebugWindowUnderWorkerLoad(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    constexpr int kRunMs = 2000, kProbeMs = 5;
    vel::ScopedOptions opts;
    vel::ui::TDebug window;
    window.show();
    vel::ui::QtMemo& memo = *window.memoBinding();
    {
        // Let the window be laid out and painted before anything is timed.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }

    double delivered = 0, dropped = 0, written = 0, worstMs = 0, p99Ms = 0, seconds = 0;
    for (auto _ : state) {
        memo.clear();
        const auto deliveredBefore = memo.linesDelivered();
        const auto droppedBefore = memo.linesDropped();
        std::atomic<bool> stop{false};
        std::atomic<long> count{0};

        QEventLoop loop;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(kProbeMs);
        QElapsedTimer sinceLast;
        std::vector<qint64> lateness;
        lateness.reserve(kRunMs / kProbeMs + 16);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            lateness.push_back(std::max<qint64>(0, sinceLast.restart() - kProbeMs));
        });
        QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);

        QElapsedTimer run;
        run.start();
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back(writer, t, rate > 0 ? rate / threads : 0, std::cref(stop),
                                 std::ref(count));
        sinceLast.start();
        probe.start();
        loop.exec();
        probe.stop();
        // Lines still queued at the end were not delivered in the time.
        delivered += static_cast<double>(memo.linesDelivered() - deliveredBefore);
        seconds += run.elapsed() / 1000.0;
        stop = true;
        for (auto& w : writers)
            w.join();
        memo.flushAll();

        dropped += static_cast<double>(memo.linesDropped() - droppedBefore);
        written += static_cast<double>(count.load());
        std::sort(lateness.begin(), lateness.end());
        if (!lateness.empty()) {
            worstMs = std::max(worstMs, static_cast<double>(lateness.back()));
            p99Ms = std::max(p99Ms, static_cast<double>(lateness[lateness.size() * 99 / 100]));
        }
    }
    state.counters["written_per_s"] = written / seconds;
    state.counters["delivered_per_s"] = delivered / seconds;
    state.counters["dropped"] = dropped;
    state.counters["worst_loop_latency_ms"] = worstMs;
    state.counters["p99_loop_latency_ms"] = p99Ms;
    state.counters["memo_lines"] = window.memo()->blockCount();
}

BENCHMARK(BM_DebugWindowUnderWorkerLoad)
    ->ArgNames({"threads", "lines_per_s"})
    ->Args({1, 10000})
    ->Args({4, 10000})
    ->Args({4, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
