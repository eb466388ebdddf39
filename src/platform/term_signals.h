#pragma once
// SIGTERM and SIGINT become a readable pipe, so both the headless loop (poll)
// and the Qt event loop (a socket notifier) can run the normal shut-down
// instead of dying with unsaved settings and records.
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
};

} // namespace vel::platform
