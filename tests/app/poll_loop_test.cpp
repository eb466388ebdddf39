#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/poll_loop.h"

namespace {

using namespace std::chrono_literals;

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fd, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void put(const char* s) { EXPECT_GT(::write(fd[1], s, std::strlen(s)), 0); }
};

// Idle without a tick wanted, the loop sleeps until the next second; bytes
// on the wake descriptor run a step at once; a descriptor that stays
// readable without being read does not make the loop spin.
TEST(PollLoop, SleepsUntilInputOrTheNextSecond) {
    Pipe stop, radio;
    std::atomic<int> steps{0}, seconds{0};
    std::atomic<uint64_t> taken{0};
    std::atomic<bool> drain{true}, tick{false};
    vel::PollLoop loop({[&] {
                            ++steps;
                            char buf[64];
                            ssize_t n = 0;
                            while (drain && (n = ::read(radio.fd[0], buf, sizeof buf)) > 0)
                                taken += uint64_t(n);
                        },
                        [&] { ++seconds; }, [&] { return radio.fd[0]; },
                        [&] { return tick.load(); }, [&] { return taken.load(); }});
    std::thread t([&] { loop.run(stop.fd[0]); });
    const auto waitFor = [](auto cond) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!cond() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return cond();
    };

    // Each bound is taken against the time that really passed: a loaded
    // machine may sleep much longer than asked.
    const auto since = [](std::chrono::steady_clock::time_point from) {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - from)
                       .count());
    };
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(steps.load(), 2 + since(t0) / 1000) << "no tick wanted: no 10 ms polling";

    radio.put("WS=abc\r");
    EXPECT_TRUE(waitFor([&] { return taken.load() == 7; }));

    // Readable but never read (the step leaves it): at most one step per
    // 10 ms, not a busy loop.
    drain = false;
    const int before = steps.load();
    t0 = std::chrono::steady_clock::now();
    radio.put("x");
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(steps.load() - before, 3 + since(t0) / 10) << "one step per 10 ms at most";
    drain = true;
    EXPECT_TRUE(waitFor([&] { return taken.load() == 8; }));

    tick = true;
    const int ticking = steps.load();
    EXPECT_TRUE(waitFor([&] { return steps.load() >= ticking + 5; }));
    EXPECT_TRUE(waitFor([&] { return seconds.load() >= 1; }));

    stop.put("q");
    t.join();
}

// The stop must be seen even when every step fills its whole slot, as under
// a flood of input.
TEST(PollLoop, StopIsSeenAfterTheStepThatAskedEvenWhenEveryStepIsLate) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    int steps = 0;
    int stoppedAt = -1;
    vel::PollLoop* self = nullptr;
    vel::PollLoop loop({[&] {
                            ++steps;
                            // Longer than the slot, as under a flood.
                            std::this_thread::sleep_for(vel::PollLoop::kPollInterval * 2);
                            if (steps == 5) {
                                stoppedAt = steps;
                                ASSERT_EQ(::write(fds[1], "x", 1), 1);
                            }
                            if (steps == 500) // the fault: never seen; end the test anyway
                                self->stop();
                        },
                        {},
                        {},
                        [] { return true; }});
    self = &loop;
    loop.run(fds[0]);
    EXPECT_EQ(steps, stoppedAt);
    ::close(fds[0]);
    ::close(fds[1]);
}

// Radio bytes and gateway data that keep coming wake the loop at most once
// per batch interval, unless a step ran out of time with input left: then
// the next step follows at once.
TEST(PollLoop, WakeUpsAreBatchedUnlessInputIsLeft) {
    struct Case {
        const char* input;
        std::chrono::milliseconds batch;
    };
    for (const Case& c :
         {Case{"radio", vel::PollLoop::kRadioBatch}, Case{"gateway", vel::PollLoop::kNetBatch}}) {
        SCOPED_TRACE(c.input);
        const bool radio = std::strcmp(c.input, "radio") == 0;
        Pipe stop, in;
        std::atomic<int> steps{0};
        std::atomic<uint64_t> taken{0};
        std::atomic<int> backlogSteps{0}; // steps still to report a backlog
        std::atomic<uint64_t> perStep{1}; // bytes each step takes
        const auto backlog = [&] { return backlogSteps > 0 && backlogSteps-- > 0; };
        vel::PollLoop::Handlers h;
        // Readable for the whole test, like a port or an engine that never
        // drains; every step takes something.
        h.pollStep = [&] {
            ++steps;
            taken += perStep;
        };
        h.wantsTick = [] { return false; };
        if (radio) {
            h.wakeFd = [&] { return in.fd[0]; };
            h.intakeCount = [&] { return taken.load(); };
            h.intakeBacklog = backlog;
        } else {
            h.netWakeFd = [&] { return in.fd[0]; };
            h.netBacklog = backlog;
        }
        vel::PollLoop loop(std::move(h));
        in.put("x");
        std::thread t([&] { loop.run(stop.fd[0]); });

        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(300ms);
        const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - t0)
                               .count());
        const int batched = steps.load();
        EXPECT_GE(batched, 1);
        EXPECT_LE(batched, 3 + ms / int(c.batch.count())) << "one wake-up per batch interval";

        // A backlog of 200 steps is worked off without waiting between
        // them: more steps than batching would allow in the time it took
        // (batched, they take at least a second; a machine too loaded to do
        // 200 empty steps in half that proves nothing either way).
        const int before = steps.load();
        const auto t1 = std::chrono::steady_clock::now();
        backlogSteps = 200;
        const auto deadline = t1 + 20s;
        while (backlogSteps > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        const int took = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - t1)
                                 .count());
        EXPECT_EQ(backlogSteps.load(), 0);
        if (took < 500) {
            EXPECT_GT(steps.load() - before, 3 + took / int(c.batch.count()));
        }

        // Radio steps that each take a big piece are not held up either: a
        // pause would let a fast sender fill the terminal's buffer.
        if (radio) {
            perStep = vel::PollLoop::kRadioBatchBelow;
            const int floodFrom = steps.load();
            const auto t2 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(100ms);
            const int floodMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - t2)
                                        .count());
            if (floodMs < 500) {
                EXPECT_GT(steps.load() - floodFrom, 3 + floodMs / int(c.batch.count()));
            }
        }

        stop.put("q");
        t.join();
    }
}

} // namespace
