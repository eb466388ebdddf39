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
        struct pollfd pfd[2] = {{stopFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int n = ::poll(pfd, 2, static_cast<int>(wait.count()) + 1);
        if (n > 0 && (pfd[0].revents & (POLLIN | POLLHUP)))
            break;
        if (n > 0 && (pfd[1].revents & POLLIN))
            nextPoll = clock::now(); // events are waiting: take them now
    }
}

} // namespace vel
