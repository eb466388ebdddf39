#pragma once
// The XModem transfer's line and clock joined to the simulated bootloader of
// velsim: every byte the sender writes reaches the model at once, and a
// sleep advances simulated time and lets the model speak. lockedTime makes
// it safe to drive from a worker thread while a test watches on another.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/xmodem.h"
#include "usb_bootloader.h"

namespace vel::test {

class SimBootLine : public XModemLine, public XModemTime {
  public:
    explicit SimBootLine(velsim::BootFaults faults = {}, double cInterval = 1.0)
        : boot_(faults, cInterval) {
        put(boot_.start());
    }
    int read(uint8_t* buf, int max) override {
        std::lock_guard<std::mutex> lock(m_);
        int n = 0;
        while (n < max && !rx_.empty()) {
            buf[n++] = rx_.front();
            rx_.pop_front();
        }
        return n;
    }
    int write(const uint8_t* buf, int count) override {
        std::lock_guard<std::mutex> lock(m_);
        sent_.insert(sent_.end(), buf, buf + count);
        put(boot_.feed(buf, static_cast<size_t>(count), now_ / 1000.0));
        return count;
    }
    void purge() override {
        std::lock_guard<std::mutex> lock(m_);
        rx_.clear();
    }
    int64_t nowMs() override {
        std::lock_guard<std::mutex> lock(m_);
        return now_;
    }
    void sleepMs(int ms) override {
        if (realSleep)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(m_);
        now_ += ms;
        put(boot_.tick(now_ / 1000.0));
    }

    // Each simulated sleep also takes a real millisecond, so a test on
    // another thread can catch the transfer while it runs.
    std::atomic<bool> realSleep{false};

    std::vector<uint8_t> sent() const {
        std::lock_guard<std::mutex> lock(m_);
        return sent_;
    }
    std::vector<uint8_t> received() const {
        std::lock_guard<std::mutex> lock(m_);
        return boot_.received();
    }
    bool finished() const {
        std::lock_guard<std::mutex> lock(m_);
        return boot_.finished();
    }

  private:
    void put(const velsim::BootBytes& b) { rx_.insert(rx_.end(), b.begin(), b.end()); }

    mutable std::mutex m_;
    velsim::UsbBootloader boot_;
    std::deque<uint8_t> rx_;
    std::vector<uint8_t> sent_;
    int64_t now_ = 0;
};

inline std::vector<uint8_t> patternFile(size_t n) {
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    return d;
}

} // namespace vel::test
