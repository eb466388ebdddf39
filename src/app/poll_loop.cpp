#include "app/poll_loop.h"

#include <poll.h>

#include <algorithm>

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
    bool wokenByInput = false;
    bool wokenByNet = false;
    auto fdQuietUntil = clock::time_point::min();
    auto netQuietUntil = clock::time_point::min();
    auto probeDue = nextPoll + kPollInterval;
    while (!stopping_) {
        auto now = clock::now();
        if (handlers_.lateness && now >= probeDue) {
            handlers_.lateness(now - probeDue);
            probeDue = now + kPollInterval;
        }
        const bool tick = handlers_.wantsTick ? handlers_.wantsTick() : true;
        bool stepDue = wokenByInput || wokenByNet || (tick && now >= nextPoll);
        if (now >= nextSecond) {
            // Seconds missed while a step was slow are merged into one tick.
            while (nextSecond <= now)
                nextSecond += kSecondInterval;
            if (handlers_.secondTick)
                handlers_.secondTick();
            stepDue = true; // the pass runs inside the next step
        }
        if (stepDue) {
            const uint64_t before = handlers_.intakeCount ? handlers_.intakeCount() : 0;
            if (handlers_.pollStep)
                handlers_.pollStep();
            if (stopAsked(stopFd))
                break;
            now = clock::now();
            const bool intakeBacklog = handlers_.intakeBacklog && handlers_.intakeBacklog();
            const uint64_t taken = handlers_.intakeCount ? handlers_.intakeCount() - before : 1;
            if (wokenByInput && taken == 0)
                fdQuietUntil = now + kPollInterval;
            else if (wokenByInput && !intakeBacklog && taken < kRadioBatchBelow)
                fdQuietUntil = now + kRadioBatch;
            const bool netBacklog = handlers_.netBacklog && handlers_.netBacklog();
            if (wokenByNet && !netBacklog)
                netQuietUntil = now + kNetBatch;
            wokenByInput = intakeBacklog;
            wokenByNet = netBacklog;
            nextPoll = now + kPollInterval;
            continue;
        }

        auto until = tick ? std::min(nextPoll, nextSecond) : nextSecond;
        if (handlers_.lateness)
            until = std::min(until, probeDue);
        if (fdQuietUntil > now)
            until = std::min(until, fdQuietUntil); // then the descriptor counts again
        if (netQuietUntil > now)
            until = std::min(until, netQuietUntil);
        const int wakeFd = (handlers_.wakeFd && now >= fdQuietUntil) ? handlers_.wakeFd() : -1;
        const int netFd =
            (handlers_.netWakeFd && now >= netQuietUntil) ? handlers_.netWakeFd() : -1;
        struct pollfd fds[3];
        nfds_t count = 0;
        if (stopFd >= 0)
            fds[count++] = {stopFd, POLLIN, 0};
        const nfds_t wakeAt = count;
        if (wakeFd >= 0)
            fds[count++] = {wakeFd, POLLIN, 0};
        const nfds_t netAt = count;
        if (netFd >= 0)
            fds[count++] = {netFd, POLLIN, 0};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        const int n = ::poll(count ? fds : nullptr, count,
                             static_cast<int>(std::max<int64_t>(wait.count(), 0)));
        if (n <= 0)
            continue;
        if (stopFd >= 0 && (fds[0].revents & (POLLIN | POLLHUP)))
            break;
        // The engine clears its descriptor once its queue is empty, so this
        // cannot spin.
        if (netFd >= 0 && (fds[netAt].revents & POLLIN))
            wokenByNet = true;
        if (wakeFd >= 0) {
            const short ev = fds[wakeAt].revents;
            if (ev & POLLIN)
                wokenByInput = true;
            else if (ev & (POLLHUP | POLLERR | POLLNVAL))
                // Nothing to read from a device that hung up: the second's
                // presence check deals with it; do not spin on it meanwhile.
                fdQuietUntil = nextSecond;
        }
    }
}

} // namespace vel
