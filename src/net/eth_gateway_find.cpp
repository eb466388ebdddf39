/*
 * Asks a list of hosts for the gateway page with a pool of threads started in the constructor.
 * Each worker draws the next index from a shared atomic counter, waits for that host's moment and
 * probes it, until the list runs out or searching_ goes false. The first finder's address is kept
 * under the mutex, where the owner collects it with takeFound().
 */
#include "net/eth_gateway_find.h"

#include <algorithm>

#include "net/eth_gateway_thread.h"
#include "net/gateway_page.h"
#include "net/ipv4_address.h"

namespace vel {

EthGatewayFind::EthGatewayFind(std::vector<uint32_t> hosts, uint16_t port, Config config)
    : hosts_(std::move(hosts)), port_(port), config_(config),
      start_(std::chrono::steady_clock::now()) {
    const std::size_t n = std::min(hosts_.size(), std::max<std::size_t>(1, config_.workers));
    // Set before the first thread starts, so running() stays true until the last worker has
    // counted itself down.
    running_ = static_cast<int>(hosts_.empty() ? 0 : n);
    if (hosts_.empty())
        return;
    threads_.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        threads_.emplace_back([this] { work(); });
}

EthGatewayFind::~EthGatewayFind() {
    requestStop();
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
}

void EthGatewayFind::requestStop() {
    {
        // Both flags change under the mutex, so a worker about to sleep cannot miss the wake-up;
        // stop_ also reaches requests under way, through the pointer given to httpGet.
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        searching_ = false;
    }
    wake_.notify_all();
}

std::optional<std::string> EthGatewayFind::takeFound() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!found_ || reported_)
        return std::nullopt;
    reported_ = true;
    return foundAddress_;
}

bool EthGatewayFind::found() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return found_;
}

void EthGatewayFind::work() {
    for (;;) {
        const std::size_t i = next_++;
        if (i >= hosts_.size())
            break;
        const uint32_t host = hosts_[i];
        // Each host is asked its last octet's number of milliseconds after the
        // start, so a whole /24 does not hit the network in one burst.
        const auto due = start_ + std::chrono::milliseconds(host & 0xFF);
        std::unique_lock<std::mutex> lock(mutex_);
        // A host ending in .200 is due at 200 ms; a moment already past costs no wait.
        wake_.wait_until(lock, due, [this] { return !searching_; });
        if (!searching_)
            break;
        lock.unlock();
        probe(host);
    }
    --running_;
}

void EthGatewayFind::probe(uint32_t host) {
    ++asked_;
    const std::string address = ipv4Text(host);
    const HttpAnswer answer =
        httpGet(address, port_, EthGatewayThread::kPagePath, config_.limits, &stop_);
    GatewayPage page;
    if (!answer.ok() || answer.body.empty() || !parseGatewayPage(answer.body, page))
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The first finder wins; later answers of the same search are ignored.
        if (found_ || stop_)
            return;
        found_ = true;
        foundAddress_ = address;
        // Ends only the waiting: stop_ stays false, so requests already under way are not cut
        // short.
        searching_ = false;
    }
    wake_.notify_all();
}

} // namespace vel
