#include "net/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>

#include "net/http_responses.h"

namespace vel {

struct HttpEndpoint::Bodies {
    // Held, not only pointed at: a freed snapshot's address may come back.
    std::shared_ptr<const HttpSnapshot> source;
    std::string inverters;
    std::string metrics;
    std::string status;
};

HttpEndpoint::HttpEndpoint() = default;

HttpEndpoint::~HttpEndpoint() {
    stop();
}

std::string HttpEndpoint::start(const HttpSettings& settings) {
    stop();
    std::string bad;
    const std::optional<PeerRule> rule = PeerRule::parse(settings.allow, &bad);
    if (!rule)
        return "Allow: \"" + bad + "\" is not an address or network";
    // A name would be looked up in DNS at every start; the endpoint's address
    // is one of this machine's, so only numbers are taken.
    unsigned char scratch[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, settings.address.c_str(), scratch) != 1 &&
        ::inet_pton(AF_INET6, settings.address.c_str(), scratch) != 1)
        return "Address: \"" + settings.address + "\" is not a numeric IPv4 or IPv6 address";
    if (settings.port > 65535)
        return "Port " + std::to_string(settings.port) + " is not a port number";
    peers_ = *rule;

    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server->set_read_timeout(kReadTimeoutSeconds, 0);
    server->set_write_timeout(kReadTimeoutSeconds, 0);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    server->set_payload_max_length(kMaxRequestBody);
    // The library's own listen queue is a handful of connections; a burst of
    // clients would wait for SYN retries. The listening socket is handed to
    // this hook before bind, so the queue is widened once it listens.
    int listenFd = -1;
    // The library's default shares the port (SO_REUSEPORT): a second program
    // could then bind beside us and take half the requests. Only a restart
    // over connections still closing is allowed.
    server->set_socket_options([&listenFd](socket_t fd) {
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenFd = fd;
    });

    server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (peers_.allows(req.remote_addr))
            return httplib::Server::HandlerResponse::Unhandled;
        {
            std::lock_guard<std::mutex> g(lock_);
            ++refused_;
        }
        res.status = 403;
        res.set_content("Forbidden\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });

    const auto serve = [this](std::string Bodies::*which, const char* type) {
        return [this, which, type](const httplib::Request&, httplib::Response& res) {
            const std::shared_ptr<const Bodies> b = bodies();
            if (!b) {
                res.status = 503;
                res.set_content("Starting\n", "text/plain");
                return;
            }
            res.set_content((*b).*which, type);
            res.set_header("Cache-Control", "no-store");
            std::lock_guard<std::mutex> g(lock_);
            ++served_;
        };
    };
    server->Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
        std::shared_ptr<const HttpSnapshot> s;
        {
            std::lock_guard<std::mutex> g(lock_);
            s = snapshot_;
            ++served_;
        }
        if (!s) {
            res.status = 503;
            res.set_content("Starting\n", "text/plain");
            return;
        }
        // The uptime moves with every request; the rest is the snapshot's.
        res.set_content(statusJson(*s, std::time(nullptr)), kJsonType);
        res.set_header("Cache-Control", "no-store");
    });
    server->Get("/api/inverters", serve(&Bodies::inverters, kJsonType));
    server->Get("/metrics", serve(&Bodies::metrics, kMetricsType));
    // Read-only: every other method on a known path is refused as such.
    const auto readOnly = [](const httplib::Request&, httplib::Response& res) {
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
        res.set_content("Read-only\n", "text/plain");
    };
    for (const char* path : {"/api/status", "/api/inverters", "/metrics"}) {
        server->Post(path, readOnly);
        server->Put(path, readOnly);
        server->Patch(path, readOnly);
        server->Delete(path, readOnly);
    }

    int bound = 0;
    if (settings.port == 0) {
        bound = server->bind_to_any_port(settings.address);
        if (bound <= 0)
            bound = 0;
    } else if (server->bind_to_port(settings.address, static_cast<int>(settings.port))) {
        bound = static_cast<int>(settings.port);
    }
    if (bound == 0)
        return "cannot listen on " + settings.address + " port " + std::to_string(settings.port) +
               " (taken, or not an address of this machine)";
    if (listenFd >= 0)
        ::listen(listenFd, kListenBacklog);
    // The hook points at this call's frame; nothing may reach it later.
    server->set_socket_options([](socket_t) {});
    port_ = bound;
    server_ = std::move(server);
    thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
    // A stop before the thread runs its loop would not reach it; the loop
    // starts at once, this wait is the thread's start-up.
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
}

void HttpEndpoint::stop() {
    if (server_) {
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server_->stop();
    }
    if (thread_.joinable())
        thread_.join();
    server_.reset();
    port_ = 0;
}

void HttpEndpoint::publish(std::shared_ptr<const HttpSnapshot> snapshot) {
    std::lock_guard<std::mutex> g(lock_);
    snapshot_ = std::move(snapshot);
}

// The bodies of the current snapshot, built by the first request that needs
// them after a hand-over; requests meanwhile share them.
std::shared_ptr<const HttpEndpoint::Bodies> HttpEndpoint::bodies() {
    std::shared_ptr<const HttpSnapshot> s;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (bodies_ && bodies_->source == snapshot_)
            return bodies_;
        s = snapshot_;
    }
    if (!s)
        return nullptr;
    auto b = std::make_shared<Bodies>();
    b->source = s;
    b->inverters = invertersJson(*s);
    b->metrics = metricsText(*s, s->site.takenUnix);
    std::lock_guard<std::mutex> g(lock_);
    // Another request may have built a newer one meanwhile; keep whichever
    // belongs to the current snapshot.
    if (snapshot_.get() == s.get())
        bodies_ = b;
    return b;
}

uint64_t HttpEndpoint::served() const {
    std::lock_guard<std::mutex> g(lock_);
    return served_;
}

uint64_t HttpEndpoint::refused() const {
    std::lock_guard<std::mutex> g(lock_);
    return refused_;
}

} // namespace vel
