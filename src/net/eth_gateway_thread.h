#pragma once
// The poll thread of the Ethernet gateway client: about twice a second it
// GETs the gateway's "/ajax.xml", and hands the radio lines, the server
// messages and the connection figures of every good page to the main thread
// through a GatewayHandover. The main thread tells it where to poll and
// whether to go on; the thread ends at its next cycle once it is told to
// stop polling, and its owner joins it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "net/gateway_handover.h"
#include "net/http_get.h"

namespace vel {

class EthGatewayThread {
  public:
    static constexpr std::chrono::milliseconds kPollInterval{500};
    static constexpr const char* kPagePath = "/ajax.xml";

    struct Config {
        std::chrono::milliseconds interval = kPollInterval;
        HttpLimits limits; // 1 s to connect, 1 s of silence, 2 s in all, 64 KiB
    };

    EthGatewayThread(GatewayHandover& out, Config config);
    // Stops and joins.
    ~EthGatewayThread();
    EthGatewayThread(const EthGatewayThread&) = delete;
    EthGatewayThread& operator=(const EthGatewayThread&) = delete;

    // Where to poll: an empty host polls nothing (the address is missing or
    // refused); enabled false ends the thread at its next cycle.
    void setTarget(const std::string& host, uint16_t port, bool enabled);
    void start();
    // Asks the thread to end and wakes it; join() waits for it.
    void requestStop();
    void join();

    // The thread has ended by itself (polling switched off) or was stopped.
    bool finished() const { return finished_.load(); }
    uint32_t polls() const { return polls_.load(); }
    // The last failed poll, for the window ("" after a good one). Any thread.
    std::string lastFailure() const;

  private:
    void run();
    void pollOnce(const std::string& host, uint16_t port, uint32_t count);

    GatewayHandover& out_;
    Config config_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string host_;
    uint16_t port_ = 80;
    bool enabled_ = false;
    std::string lastFailure_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint32_t> polls_{0};
    std::thread thread_;
};

// "http://<host>:<port>/ajax.xml" as the connection text names it.
std::string gatewayUrl(const std::string& host, uint16_t port);

} // namespace vel
