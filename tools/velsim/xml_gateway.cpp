/*
 * Queues the text lines passed to put() and serves them over HTTP, each request draining what fits
 * on a page. Requests are handled on the server's own threads, so one mutex guards the queue, the
 * plugged flag and the request count. plugIn() opens the queue only once the server is running,
 * and unplug() closes and empties it before stopping the server.
 */
#include "xml_gateway.h"

#include "gateway.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velsim {

XmlGatewayTransport::XmlGatewayTransport(std::string address) : address_(std::move(address)) {}

XmlGatewayTransport::~XmlGatewayTransport() {
    unplug();
}

bool XmlGatewayTransport::plugIn(std::string& error) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // stopped and joined first.
    unplug();
    std::string host;
    uint16_t port = 0;
    if (!parseHostPort(address_, host, port, true)) {
        error = "--xml-gateway wants ADDRESS:PORT, not " + address_;
        return false;
    }
    server_ = std::make_unique<httplib::Server>();
    server_->Get("/ajax.xml", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(takePage(), "text/xml");
    });
    // Binding comes before the thread starts, so a failure can be reported here and the port
    // picked for 0 is known for the printed URL.
    const int bound = port == 0 ? server_->bind_to_any_port(host)
                                : (server_->bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        error = "cannot serve on " + address_;
        server_.reset();
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        plugged_ = true;
    }
    std::printf("http://%s:%d/ajax.xml\n", host.c_str(), bound);
    std::fflush(stdout);
    return true;
}

void XmlGatewayTransport::unplug() {
    {
        // The lock ends before stop() and join(): a request still inside takePage() needs the
        // mutex to finish, and holding it would block both.
        const std::lock_guard<std::mutex> lock(mutex_);
        plugged_ = false;
        lines_.clear();
    }
    if (server_) {
        server_->stop();
        if (thread_.joinable())
            thread_.join();
        server_.reset();
    }
}

bool XmlGatewayTransport::put(const Bytes& chunk) {
    // A ZNet frame starts with its frame-start bytes: a page cannot carry it.
    if (chunk.empty() || chunk[0] == 0x06)
        return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_)
        return false;
    bool taken = true;
    std::string line;
    // Lines under three characters are dropped without counting as refused, which also absorbs the
    // empty one between CR and LF. A full queue makes the result false, though lines of the chunk
    // queued earlier stay queued.
    const auto finish = [&] {
        if (line.size() >= 3) {
            if (lines_.size() < kMaxWaiting)
                lines_.push_back(line);
            else
                taken = false;
        }
        line.clear();
    };
    for (uint8_t b : chunk) {
        if (b == '\r' || b == '\n')
            finish();
        else if (b >= 0x20 && b < 0x7F)
            line += static_cast<char>(b);
    }
    // Text without a line end is queued as a line too, so nothing carries over to the next chunk.
    finish();
    return taken;
}

void XmlGatewayTransport::wait(double seconds, HostInput&, double) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string XmlGatewayTransport::takePage() {
    std::string zigbee;
    unsigned long n = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The budget counts the newline: with 3700 characters gathered a 99-character line still
        // fits, while one of 100 stays at the front for the next request.
        while (!lines_.empty() && zigbee.size() + lines_.front().size() + 1 <= kPageChars) {
            for (char c : lines_.front()) {
                // Noise may hold markup characters; the lines themselves never do.
                if (c == '<')
                    zigbee += "&lt;";
                else if (c == '>')
                    zigbee += "&gt;";
                else if (c == '&')
                    zigbee += "&amp;";
                else
                    zigbee += c;
            }
            zigbee += '\n';
            lines_.pop_front();
        }
        n = ++requests_;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><zigbeeData>" + zigbee +
           "</zigbeeData><serverData></serverData><connectionStatus>CONNECTED</connectionStatus>"
           "<timeSinceReset>" +
           std::to_string(n) + "</timeSinceReset></response>";
}

} // namespace velsim
