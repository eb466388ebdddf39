#include "app/poll_loop.h"

#include <poll.h>

namespace vel {
namespace {

// Whether the stop descriptor has become readable, without waiting. Looked
// at after every step: under a flood of input each step can fill its whole
// slot, and the loop would otherwise never reach its sleeping poll.
bool stopAsked(int stopFd) {
    if (stopFd < 0)
        return false;
    struct pollfd pfd {
        stopFd, POLLIN, 0
    };
    return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLIN | POLLHUP)) != 0;
}

} // namespace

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
            if (stopAsked(stopFd))
                break;
        }
        if (now >= nextPoll) {
            nextPoll += kPollInterval;
            if (nextPoll < now)
                nextPoll = now + kPollInterval;
            if (handlers_.pollStep)
                handlers_.pollStep();
            if (stopAsked(stopFd))
                break;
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
