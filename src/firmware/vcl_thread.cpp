/*
 * Runs a derived class's step on one thread; the stop and wake flags are set under the mutex that
 * pause waits with, so no notify slips between its check and its sleep.
 */
#include "firmware/vcl_thread.h"

namespace vel {

VclThread::VclThread() : terminal_(&device_) {}

VclThread::~VclThread() {
    stopThread();
}

void VclThread::startThread() {
    if (thread_.joinable())
        return;
    stop_ = false;
    thread_ = std::thread([this] { loop(); });
}

void VclThread::stopThread() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void VclThread::setMemo(TextMemo* memo) {
    Attach(terminal_, memo, device_);
}

void VclThread::wake() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

bool VclThread::pause(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, ms, [this] { return stop_.load() || woken_; });
    // A wake that came before the pause still ends it at once, and is used up here.
    woken_ = false;
    return !stop_.load();
}

void VclThread::loop() {
    while (!stop_.load())
        step();
}

} // namespace vel
