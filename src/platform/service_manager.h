#pragma once
// Talking to the service manager when VEL runs as a system service: the
// readiness and stop messages, the watchdog's keep-alive and a status text
// (the notification socket named by NOTIFY_SOCKET, through libsystemd), and
// whether an output stream goes to the journal, which stamps every line
// itself. Outside a service every call does nothing.
#include <chrono>
#include <string_view>

namespace vel::platform {

class ServiceNotifier {
  public:
    using Clock = std::chrono::steady_clock;

    // Reads the environment once: whether a manager listens and the
    // watchdog's interval (WATCHDOG_USEC, for this process only).
    ServiceNotifier();

    // A manager listens for this process's messages.
    bool active() const { return active_; }
    // Zero when no watchdog is asked for.
    std::chrono::microseconds watchdogInterval() const { return watchdog_; }

    // READY=1, once; later calls send nothing.
    void ready();
    // STATUS=<text>, shown by the manager beside the service's state.
    void status(std::string_view text);
    // WATCHDOG=1 when half the interval has passed since the last one (the
    // first right away), so a late tick still arrives in time. Called from
    // the main loop: a loop that hangs stops the pings and the manager
    // restarts the service.
    void keepAlive(Clock::time_point now);
    // STOPPING=1, once; keepAlive sends nothing afterwards.
    void stopping();

  private:
    void send(const char* message) const;

    bool active_ = false;
    bool ready_ = false;
    bool stopping_ = false;
    std::chrono::microseconds watchdog_{0};
    bool pinged_ = false;
    Clock::time_point lastPing_{};
};

// Whether the file descriptor is the journal's stream for this service:
// JOURNAL_STREAM names its device and inode, which must match the fd's (a
// redirected output of a child of the service no longer does).
bool writesToJournal(int fd);

} // namespace vel::platform
