// The headless loop must see a stop request at once even when every poll
// step fills its whole slot (a flood of input), not only when it gets to
// sleep.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/poll_loop.h"

namespace {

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
                        {}});
    self = &loop;
    loop.run(fds[0]);
    EXPECT_EQ(steps, stoppedAt);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
