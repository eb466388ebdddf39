/*
 * Turns the stop signals into a flag and a byte in a non-blocking pipe. A loop waits on fd(), then
 * received() empties the pipe and reports the flag, which stays set until another object is
 * constructed. This state is at file scope because a handler gets no object, so only one instance
 * may exist at a time.
 */
#include "platform/term_signals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vel::platform {
namespace {
int pipeFds[2] = {-1, -1};
std::atomic<bool> arrived{false};

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction oldStop[3]{};
struct sigaction oldPipe {};

void onSignal(int) {
    arrived.store(true);
    const char c = 1;
    // The result is ignored: with a full pipe the descriptor is readable already, and the flag is
    // set.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &c, 1);
}
} // namespace

TermSignals::TermSignals() {
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        pipeFds[0] = pipeFds[1] = -1;
    arrived.store(false);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kStopSignals[i], &sa, &oldStop[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
}

TermSignals::~TermSignals() {
    // The handlers go first, so none can write to a closed descriptor.
    for (int i = 0; i < 3; ++i)
        ::sigaction(kStopSignals[i], &oldStop[i], nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    for (int& fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int TermSignals::fd() const {
    return pipeFds[0];
}

bool TermSignals::received() {
    char buf[16];
    while (pipeFds[0] >= 0 && ::read(pipeFds[0], buf, sizeof buf) > 0) {
    }
    return arrived.load();
}

bool TermSignals::pending() {
    return arrived.load(std::memory_order_relaxed);
}

} // namespace vel::platform
