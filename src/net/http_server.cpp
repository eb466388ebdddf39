#include "net/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include <chrono>
#include <ctime>

#include "net/http_responses.h"

namespace vel {
namespace {

// Lowers the calling thread's priority once. The server's threads then take
// the CPU only when the main loop does not need it: a burst of requests on a
// small box delays the answers, not the radio.
void lowerThisThread() {
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, tid);
    ::setpriority(PRIO_PROCESS, tid, std::min(now + HttpEndpoint::kNiceIncrement, 19));
}

// The library's pool, on lowered threads.
class LowPriorityPool : public httplib::TaskQueue {
  public:
    explicit LowPriorityPool(std::size_t threads) : pool_(threads) {}
    void enqueue(std::function<void()> fn) override {
        pool_.enqueue([fn = std::move(fn)] {
            lowerThisThread();
            fn();
        });
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
};

// Bytes handed to the socket at a time.
constexpr std::size_t kWriteChunk = 64 * 1024;

// The pattern of the catch-all handlers behind the built-in paths.
constexpr const char* kAnyPath = "/.*";

} // namespace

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
    server->new_task_queue = [] { return new LowPriorityPool(kWorkerThreads); };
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
        ++refused_;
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
            // Written straight from the shared body: a site's metrics run
            // to megabytes, and a copy per request would be one allocation
            // of that size each.
            const std::size_t size = ((*b).*which).size();
            res.set_content_provider(
                size, type,
                [b, which](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    const std::string& text = (*b).*which;
                    return sink.write(text.data() + offset, std::min(length, kWriteChunk));
                });
            res.set_header("Cache-Control", "no-store");
            ++served_;
        };
    };
    server->Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
        std::shared_ptr<const HttpSnapshot> s;
        {
            std::lock_guard<std::mutex> g(lock_);
            s = snapshot_;
        }
        ++served_;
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
    // Everything else goes to the registered routes, looked up per request
    // so that a route added while the server runs is served at once.
    server->Get(kAnyPath, [this](const httplib::Request& req, httplib::Response& res) {
        const std::shared_ptr<const Routes> list = routes();
        const Route* route = findRoute(*list, req.path);
        if (!route) {
            res.status = 404;
            res.set_content("Not found\n", "text/plain");
            return;
        }
        ++served_;
        HttpRequest request;
        request.path = req.path;
        request.peer = req.remote_addr;
        for (const auto& [name, value] : req.params)
            request.query.emplace(name, value); // the first of a name stays
        HttpReply reply;
        try {
            reply = route->handler(request);
        } catch (const std::exception& e) {
            reply =
                HttpReply{500, "text/plain", std::string("Internal error: ") + e.what() + "\n", {}};
        } catch (...) {
            reply = HttpReply{500, "text/plain", "Internal error\n", {}};
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name.c_str(), value);
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(reply.body), reply.contentType.c_str());
    });
    const auto otherMethod = [this, readOnly](const httplib::Request& req, httplib::Response& res) {
        if (findRoute(*routes(), req.path)) {
            readOnly(req, res);
            return;
        }
        res.status = 404;
        res.set_content("Not found\n", "text/plain");
    };
    server->Post(kAnyPath, otherMethod);
    server->Put(kAnyPath, otherMethod);
    server->Patch(kAnyPath, otherMethod);
    server->Delete(kAnyPath, otherMethod);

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
    if (listenFd >= 0) {
        ::listen(listenFd, kListenBacklog);
        // Growing the process's descriptor table makes every other thread
        // that opens a file wait for the kernel's grace period; a burst of
        // connections would do that to the loop while it writes its logs.
        // The table is grown now, once, to what a full queue needs.
        const int high = ::fcntl(listenFd, F_DUPFD_CLOEXEC, kDescriptorReserve);
        if (high >= 0)
            ::close(high);
    }
    // The hook points at this call's frame; nothing may reach it later.
    server->set_socket_options([](socket_t) {});
    port_ = bound;
    server_ = std::move(server);
    thread_ = std::thread([s = server_.get()] {
        lowerThisThread();
        s->listen_after_bind();
    });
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

// The server's threads run at the lowest priority and may be preempted
// while they hold the lock; the loop must not wait for them to be scheduled
// again. A hand-over that finds the lock taken is skipped: the next second
// brings a newer snapshot anyway.
bool HttpEndpoint::publish(std::shared_ptr<const HttpSnapshot> snapshot) {
    std::unique_lock<std::mutex> g(lock_, std::try_to_lock);
    if (!g.owns_lock())
        return false;
    snapshot.swap(snapshot_);
    g.unlock();
    // The old snapshot, when no request holds it any more, is freed here,
    // outside the lock.
    return true;
}

// The bodies of the current snapshot, built by the first request that needs
// them after a hand-over while the others wait for it (one build a second,
// not one per thread); requests meanwhile share them.
std::shared_ptr<const HttpEndpoint::Bodies> HttpEndpoint::bodies() {
    const auto current = [this](std::shared_ptr<const HttpSnapshot>& s) {
        std::lock_guard<std::mutex> g(lock_);
        s = snapshot_;
        return bodies_ && bodies_->source == snapshot_ ? bodies_ : nullptr;
    };
    std::shared_ptr<const HttpSnapshot> s;
    if (auto b = current(s))
        return b;
    std::lock_guard<std::mutex> building(buildLock_);
    if (auto b = current(s))
        return b;
    if (!s)
        return nullptr;
    auto b = std::make_shared<Bodies>();
    b->source = s;
    b->inverters = invertersJson(*s);
    b->metrics = metricsText(*s, s->site.takenUnix);
    std::shared_ptr<const Bodies> old;
    {
        std::lock_guard<std::mutex> g(lock_);
        // A newer snapshot may have come meanwhile: it gets its own.
        if (snapshot_ == s)
            old = std::exchange(bodies_, b);
    }
    return b; // `old` is freed here, outside the lock
}

void HttpEndpoint::addRoute(const std::string& prefix, HttpRouteHandler handler) {
    std::lock_guard<std::mutex> g(routesLock_);
    auto next = std::make_shared<Routes>(*routes_);
    std::erase_if(*next, [&](const Route& r) { return r.prefix == prefix; });
    next->push_back({prefix, std::move(handler)});
    // Longest first: "/api/history/site" before "/api/history/".
    std::stable_sort(next->begin(), next->end(), [](const Route& a, const Route& b) {
        return a.prefix.size() > b.prefix.size();
    });
    routes_ = std::move(next);
}

void HttpEndpoint::removeRoute(const std::string& prefix) {
    std::lock_guard<std::mutex> g(routesLock_);
    auto next = std::make_shared<Routes>(*routes_);
    std::erase_if(*next, [&](const Route& r) { return r.prefix == prefix; });
    routes_ = std::move(next);
}

std::shared_ptr<const HttpEndpoint::Routes> HttpEndpoint::routes() const {
    std::lock_guard<std::mutex> g(routesLock_);
    return routes_;
}

const HttpEndpoint::Route* HttpEndpoint::findRoute(const Routes& routes,
                                                   const std::string& path) const {
    for (const Route& r : routes)
        if (path.compare(0, r.prefix.size(), r.prefix) == 0)
            return &r;
    return nullptr;
}

uint64_t HttpEndpoint::served() const {
    return served_.load();
}

uint64_t HttpEndpoint::refused() const {
    return refused_.load();
}

} // namespace vel
