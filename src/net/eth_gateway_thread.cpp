/*
 * Polls one gateway page in a loop on a thread of its own. Each cycle waits out the interval,
 * copies the target under the mutex, then makes the request with the mutex free. A good page goes
 * to the handover, while a failure is only kept as text for lastFailure(). Call setTarget() with
 * enabled true before start(), because polling is off at first and run() ends at once when it
 * finds it so.
 */
#include "net/eth_gateway_thread.h"

#include "base/text.h"
#include "net/gateway_page.h"

namespace vel {

std::string gatewayUrl(const std::string& host, uint16_t port) {
    return "http://" + host + ":" + std::to_string(port) + EthGatewayThread::kPagePath;
}

EthGatewayThread::EthGatewayThread(GatewayHandover& out, Config config)
    : out_(out), config_(config) {}

EthGatewayThread::~EthGatewayThread() {
    requestStop();
    join();
}

void EthGatewayThread::setTarget(const std::string& host, uint16_t port, bool enabled) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        host_ = host;
        port_ = port;
        enabled_ = enabled;
    }
    // A new host or port needs no wake-up: run() copies both after its next wait.
    if (!enabled)
        wake_.notify_all();
}

void EthGatewayThread::start() {
    // A thread that has ended but was not joined is still joinable, so start() does nothing then.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void EthGatewayThread::requestStop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void EthGatewayThread::join() {
    if (thread_.joinable())
        thread_.join();
}

std::string EthGatewayThread::lastFailure() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastFailure_;
}

void EthGatewayThread::run() {
    for (;;) {
        std::string host;
        uint16_t port = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_ || !enabled_)
                break;
            // The wait comes first, so the first request leaves one interval after start(), 500 ms
            // by default.
            wake_.wait_for(lock, config_.interval, [this] { return stop_ || !enabled_; });
            if (stop_ || !enabled_)
                break;
            host = host_;
            port = port_;
        }
        // Cycles with an empty host count too, so the number in the connection text can skip.
        const uint32_t count = ++polls_;
        if (!host.empty())
            pollOnce(host, port, count);
    }
    finished_ = true;
}

void EthGatewayThread::pollOnce(const std::string& host, uint16_t port, uint32_t count) {
    const std::string url = gatewayUrl(host, port);
    const HttpAnswer answer = httpGet(host, port, kPagePath, config_.limits, &stop_);
    GatewayPage page;
    std::string failure;
    if (!answer.ok())
        failure = httpResultText(answer.result);
    else if (answer.body.empty())
        failure = "empty answer";
    else if (!parseGatewayPage(answer.body, page))
        failure = "no gateway page";
    // "[<poll count>]  <url>" heads the connection text.
    std::string head = strf("[%u]  ", count);
    head += url;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lastFailure_ = failure.empty() ? std::string() : head + "  " + failure;
    }
    if (!failure.empty())
        return;
    head += '\n';
    head += page.status;
    out_.put(head, page.zigbee, page.server);
}

} // namespace vel
