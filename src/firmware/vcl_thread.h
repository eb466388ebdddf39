#pragma once
// A worker thread that calls its class's step again and again until asked
// to stop, with a text stream whose lines reach a window's memo without the
// worker ever touching the window or waiting for it.
//
// The thread starts with startThread() and ends with stopThread(), which a
// derived class must call from its own destructor (the step it runs belongs
// to the derived part); the base destructor stops a thread still running.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/text_device.h"

namespace vel {

class VclThread {
  public:
    VclThread();
    virtual ~VclThread();
    VclThread(const VclThread&) = delete;
    VclThread& operator=(const VclThread&) = delete;

    void startThread();
    // Sets the stop flag, wakes the worker and waits for it to end.
    void stopThread();
    bool stopRequested() const { return stop_.load(); }
    bool running() const { return thread_.joinable(); }

    // The memo that receives the stream's lines (nullptr: lines are
    // dropped). Main thread, before the worker writes.
    void setMemo(TextMemo* memo);
    // Ends the worker's current pause early (new work for it); any thread.
    void wake();

    // One whole line to the memo; safe from any thread.
    void line(std::string_view text) { device_.writeLine(text); }

  protected:
    virtual void step() = 0;
    // Sleeps up to the given time, less when a stop is requested or wake()
    // is called; false when stopping.
    bool pause(std::chrono::milliseconds ms);

  private:
    void loop();

    std::atomic<bool> stop_{false};
    bool woken_ = false; // under wakeMutex_
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    TTextDevice device_;
    TTerminal terminal_;
    std::thread thread_;
};

} // namespace vel
