#pragma once
// SIGTERM, SIGINT and SIGHUP become a readable pipe, so both the headless loop
// (poll) and the Qt event loop (a socket notifier) can run the normal
// shut-down instead of dying with unsaved settings and records. SIGPIPE is
// ignored while the handlers are installed: a reader that goes away (stdout
// piped into a closed program) makes a write fail, which the writer drops,
// instead of ending the program unsaved.
namespace vel::platform {

class TermSignals {
  public:
    TermSignals();  // installs the handlers
    ~TermSignals(); // restores the previous ones
    TermSignals(const TermSignals&) = delete;
    TermSignals& operator=(const TermSignals&) = delete;

    // Readable once a signal arrived.
    int fd() const;
    // True once a signal arrived (the pipe is drained).
    bool received();
    // True once a signal arrived; async-signal-safe, so busy loops may look
    // at it between steps without a system call.
    static bool pending();
};

} // namespace vel::platform
