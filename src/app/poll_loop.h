#pragma once
// The headless main loop: the poll step and a once-a-second tick, sleeping in
// between (never spinning), until a stop file descriptor becomes readable or
// stop() is called.
//
// The poll step runs every 10 ms while the core wants the tick (a console or
// a transfer has time-outs to keep); and, whatever the tick, as soon as the
// radio's port has bytes waiting or an IP gateway's data has arrived (at
// most once per batch interval while input keeps coming). With nothing to
// read and no tick wanted the loop sleeps until the next second.
#include <chrono>
#include <cstdint>
#include <functional>

namespace vel {

class PollLoop {
  public:
    static constexpr std::chrono::milliseconds kPollInterval{10};
    static constexpr std::chrono::milliseconds kSecondInterval{1000};
    // After a step woken by gateway data the loop lets more gather this
    // long before it looks at the engine's descriptor again: one wake-up
    // per line costs more than the line itself at tens of thousands of
    // lines a second.
    static constexpr std::chrono::milliseconds kNetBatch{5};
    // The same for the radio's port: a big site's lines arrive one by one,
    // and each step ends with a write of every log it touched. A step that
    // took less than kRadioBatchBelow bytes lets more gather: a terminal's
    // 4 kB buffer holds far more than 5 ms of a radio. A step that took more
    // is followed as soon as bytes come: at tens of thousands of lines a
    // second a pause would fill the buffer and hold the sender up.
    static constexpr std::chrono::milliseconds kRadioBatch{5};
    static constexpr uint64_t kRadioBatchBelow = 2048;

    struct Handlers {
        std::function<void()> pollStep;
        std::function<void()> secondTick;
        // The descriptor whose input wakes the loop at once (-1: none).
        std::function<int()> wakeFd;
        // True while the poll step must also run every kPollInterval.
        std::function<bool()> wantsTick;
        // Bytes taken from the wake descriptor so far: a step woken by it
        // that took nothing (a device in a hang-up state stays "readable")
        // leaves the descriptor out of the wait until the next tick.
        std::function<uint64_t()> intakeCount;
        // True when the last step stopped reading the port with bytes still
        // waiting (its time budget ran out): the next step follows at once.
        std::function<bool()> intakeBacklog;
        // A second descriptor that wakes the loop at once: the TCP engine's
        // events of the IP gateways (-1 or none: not watched).
        std::function<int()> netWakeFd;
        // True when the last step left gateway events waiting (its time
        // budget ran out): the next step then follows at once.
        std::function<bool()> netBacklog;
        // Benchmarks only: called every kPollInterval with how late the
        // loop got round to that moment (the loop then wakes every 10 ms).
        std::function<void(std::chrono::steady_clock::duration)> lateness;
    };

    explicit PollLoop(Handlers h) : handlers_(std::move(h)) {}

    // Runs until stopFd is readable (-1: no fd) or stop() was called.
    void run(int stopFd);
    void stop() { stopping_ = true; }
    const Handlers& handlers() const { return handlers_; }
    void setHandlers(Handlers h) { handlers_ = std::move(h); }

  private:
    Handlers handlers_;
    bool stopping_ = false;
};

} // namespace vel
