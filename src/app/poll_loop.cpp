#include "app/poll_loop.h"

#include <poll.h>

namespace vel {

void PollLoop::run(int stopFd) {
    using clock = std::chrono::steady_clock;
    auto nextPoll = clock::now();
    auto nextSecond = nextPoll + kSecondInterval;
    while (!stopping_) {
        const auto now = clock::now();
        if (now >= nextSecond) {
            // Seconds missed while a step was slow are merged into one tick.
            while (nextSecond <= now)
                nextSecond += kSecondInterval;
            if (handlers_.secondTick)
                handlers_.secondTick();
        }
        if (now >= nextPoll) {
            nextPoll += kPollInterval;
            if (nextPoll < now)
                nextPoll = now + kPollInterval;
            if (handlers_.pollStep)
                handlers_.pollStep();
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min(nextPoll, nextSecond) - now);
        struct pollfd pfd {
            stopFd, POLLIN, 0
        };
        const int n = ::poll(stopFd >= 0 ? &pfd : nullptr, stopFd >= 0 ? 1 : 0,
                             static_cast<int>(wait.count()) + 1);
        if (n > 0 && (pfd.revents & (POLLIN | POLLHUP)))
            break;
    }
}

} // namespace vel
