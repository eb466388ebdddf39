#pragma once
// The headless main loop: the poll step every 10 ms and a once-a-second tick,
// sleeping in between (never spinning), until a stop file descriptor becomes
// readable or stop() is called.
#include <chrono>
#include <functional>

namespace vel {

class PollLoop {
  public:
    static constexpr std::chrono::milliseconds kPollInterval{10};
    static constexpr std::chrono::milliseconds kSecondInterval{1000};

    struct Handlers {
        std::function<void()> pollStep;
        std::function<void()> secondTick;
    };

    explicit PollLoop(Handlers h) : handlers_(std::move(h)) {}

    // Runs until stopFd is readable (-1: no fd) or stop() was called.
    void run(int stopFd);
    void stop() { stopping_ = true; }
    // A descriptor that becomes readable when work arrives between ticks
    // (the TCP engine's events): the poll step then runs at once.
    void setWakeFd(int fd) { wakeFd_ = fd; }

  private:
    Handlers handlers_;
    bool stopping_ = false;
    int wakeFd_ = -1;
};

} // namespace vel
