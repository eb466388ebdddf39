#pragma once
// A worker thread of the TCP engine: small stack (a site may keep a hundred
// gateways connected, each with two threads), a name that shows in `top -H`,
// joined when it goes out of scope.
#include <functional>
#include <memory>
#include <pthread.h>

namespace vel {

class EngineThread {
  public:
    EngineThread() = default;
    ~EngineThread() { join(); }
    EngineThread(EngineThread&& other) noexcept { *this = std::move(other); }
    EngineThread& operator=(EngineThread&& other) noexcept;
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    // False when no thread could be started.
    bool start(const char* name, std::function<void()> body);
    void join();
    bool running() const { return started_; }
    // True when called on this thread.
    bool isCurrent() const;

  private:
    pthread_t thread_{};
    bool started_ = false;
};

} // namespace vel
