#pragma once
// The site behind an Ethernet site gateway: instead of a serial line, the
// radio's text lines are published on an HTTP page "/ajax.xml" (root element
// `response`, the lines in `zigbeeData`), which VEL polls. Each request takes
// the lines heard since the one before, up to what one page may carry; the
// rest wait for the next request. ZNet frames cannot travel this way and
// count as not delivered.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "transport.h"

namespace httplib {
class Server;
}

namespace velsim {

class XmlGatewayTransport : public Transport {
  public:
    // Lines one page carries at most (characters), and lines kept waiting
    // for a request; beyond that new lines are not taken.
    static constexpr std::size_t kPageChars = 3800;
    static constexpr std::size_t kMaxWaiting = 20000;

    // address "a.b.c.d:port"; port 0 takes any free port.
    explicit XmlGatewayTransport(std::string address);
    ~XmlGatewayTransport() override;

    // Starts serving and prints the page's URL as a line on stdout.
    bool plugIn(std::string& error) override;
    // Stops serving; lines are not taken until the next plugIn.
    void unplug() override;
    bool put(const Bytes& chunk) override;
    void wait(double seconds, HostInput& input, double now) override;

    // The page a request gets now (the lines it carries leave the queue).
    std::string takePage();

  private:
    std::string address_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool plugged_ = false;
    unsigned long requests_ = 0;
};

} // namespace velsim
