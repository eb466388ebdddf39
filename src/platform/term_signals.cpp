#include "platform/term_signals.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vel::platform {
namespace {
int pipeFds[2] = {-1, -1};
std::atomic<bool> arrived{false};
struct sigaction oldTerm {
}, oldInt{};

void onSignal(int) {
    arrived.store(true);
    const char c = 1;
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
    ::sigaction(SIGTERM, &sa, &oldTerm);
    ::sigaction(SIGINT, &sa, &oldInt);
}

TermSignals::~TermSignals() {
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGINT, &oldInt, nullptr);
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

} // namespace vel::platform
