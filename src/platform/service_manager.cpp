/*
 * Sends state messages over the notification socket, gated by flags that the constructor and the
 * calls themselves set. Each message passes through send(), which stays silent when the
 * environment named no socket at construction. stopping() ends the sequence: after it, ready(),
 * status() and keepAlive() return early. The journal test at the end uses none of this state.
 */
#include "platform/service_manager.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vel::platform {

ServiceNotifier::ServiceNotifier() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    active_ = socket != nullptr && *socket != '\0';
    uint64_t usec = 0;
    // Checks WATCHDOG_PID too: a watchdog meant for a parent is not ours.
    if (active_ && sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        watchdog_ = std::chrono::microseconds(usec);
}

void ServiceNotifier::send(const char* message) const {
    if (active_)
        sd_notify(0, message);
}

void ServiceNotifier::ready() {
    if (ready_ || stopping_)
        return;
    ready_ = true;
    send("READY=1");
}

void ServiceNotifier::status(std::string_view text) {
    if (!active_ || stopping_)
        return;
    std::string message = "STATUS=";
    // One line: the manager ends the field at a line end.
    for (char c : text)
        message += (c == '\n' || c == '\r') ? ' ' : c;
    send(message.c_str());
}

void ServiceNotifier::keepAlive(Clock::time_point now) {
    if (watchdog_.count() == 0 || stopping_)
        return;
    // With a 30 s interval the first call pings, and later calls return here until 15 s have
    // passed since the last ping.
    if (pinged_ && now - lastPing_ < watchdog_ / 2)
        return;
    pinged_ = true;
    lastPing_ = now;
    send("WATCHDOG=1");
}

void ServiceNotifier::stopping() {
    if (stopping_)
        return;
    stopping_ = true;
    send("STOPPING=1");
}

bool writesToJournal(int fd) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr)
        return false;
    // The variable holds "device:inode" in decimal; unless both numbers parse, the answer is
    // false.
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.st_dev) == dev &&
           static_cast<unsigned long long>(st.st_ino) == ino;
}

} // namespace vel::platform
