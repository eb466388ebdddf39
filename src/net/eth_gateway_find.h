#pragma once
// One search for an Ethernet gateway: every host of a list is asked once for
// "/ajax.xml", the requests spread over a quarter of a second by the host's
// last octet; the first host that answers with a gateway page wins, and the
// hosts not yet asked are then not asked at all. A few worker threads share
// the list, so a long list does not mean hundreds of threads; the owner
// joins them all (the destructor does) and nothing outlives the search.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_get.h"

namespace vel {

class EthGatewayFind {
  public:
    struct Config {
        HttpLimits limits{std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                          std::chrono::milliseconds(1000), 64 * 1024};
        std::size_t workers = 32;
    };

    EthGatewayFind(std::vector<uint32_t> hosts, uint16_t port, Config config);
    ~EthGatewayFind();
    EthGatewayFind(const EthGatewayFind&) = delete;
    EthGatewayFind& operator=(const EthGatewayFind&) = delete;

    // True until every worker has ended.
    bool running() const { return running_.load() > 0; }
    // The address of the gateway found, once (the first finder's).
    std::optional<std::string> takeFound();
    bool found() const;
    std::size_t hostCount() const { return hosts_.size(); }
    // Hosts actually asked (a find stops the rest).
    std::size_t asked() const { return asked_.load(); }

    void requestStop();

  private:
    void work();
    void probe(uint32_t host);

    const std::vector<uint32_t> hosts_;
    const uint16_t port_;
    const Config config_;
    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool searching_ = true;
    bool found_ = false;
    bool reported_ = false;
    std::string foundAddress_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> asked_{0};
    std::atomic<int> running_{0};
    std::vector<std::thread> threads_;
};

} // namespace vel
