#pragma once
// The local HTTP endpoint: read-only JSON and metrics over a snapshot that
// the main thread publishes once a second. The server runs on threads of its
// own (an accept thread and a small pool); the main thread only binds the
// port, swaps the snapshot pointer under a lock and, at the end, stops it.
// Bodies are built once per snapshot and served from that copy, so a burst
// of requests costs a string copy each, not a walk over every inverter.
//
// Life: stopped -> start() (bound; listening on its thread) -> stop() ->
// stopped; start() again for new settings.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_peers.h"
#include "net/http_route.h"
#include "net/http_status.h"

namespace httplib {
class Server;
}

namespace vel {

struct HttpSettings {
    std::string address = "127.0.0.1";
    uint32_t port = 0; // 0: any free port (tests)
    std::string allow = kLoopbackPeers;
};

class HttpEndpoint {
  public:
    // The pool answers this many requests at once; more wait their turn.
    static constexpr int kWorkerThreads = 8;
    // The server's threads run this much nicer than the program (capped at
    // the lowest priority, 19): answers wait for the loop, never the reverse.
    static constexpr int kNiceIncrement = 19;
    // Connections the kernel holds while the pool is busy.
    static constexpr int kListenBacklog = 1024;
    // Descriptors made room for at start (the queue, the pool, the rest of
    // the program), where the limit allows.
    static constexpr int kDescriptorReserve = 2047;
    // A client that sends nothing for this long is dropped.
    static constexpr int kReadTimeoutSeconds = 5;
    // An idle kept-alive connection holds a worker no longer than this.
    static constexpr int kKeepAliveSeconds = 2;
    // How long start() and stop() wait for the server's thread to run.
    static constexpr std::chrono::seconds kStartWait{5};
    // Requests carry no body: anything larger is refused unread.
    static constexpr std::size_t kMaxRequestBody = 1024;

    HttpEndpoint();
    ~HttpEndpoint();
    HttpEndpoint(const HttpEndpoint&) = delete;
    HttpEndpoint& operator=(const HttpEndpoint&) = delete;

    // Binds and starts serving; "" on success, else why not (the port is
    // taken, the address or the peer rule is not valid). Stops a running
    // server first.
    std::string start(const HttpSettings& settings);
    void stop();
    bool running() const { return thread_.joinable(); }
    // The port bound (the one asked for, or the free one chosen for 0).
    int port() const { return port_; }

    // The main thread's once-a-second hand-over; never waits (false: the
    // lock was busy and this snapshot was not taken).
    bool publish(std::shared_ptr<const HttpSnapshot> snapshot);

    // Serves GET requests whose path starts with `prefix` (say
    // "/api/history/") with `handler`, beside the built-in paths; the longest
    // matching prefix wins, a prefix registered again is replaced. Any
    // thread, any time, running or not; a handler that throws answers 500.
    void addRoute(const std::string& prefix, HttpRouteHandler handler);
    void removeRoute(const std::string& prefix);

    // Requests answered and refused (peer not allowed), for tests and the
    // status page.
    uint64_t served() const;
    uint64_t refused() const;

  private:
    struct Bodies; // the built bodies of one snapshot
    std::shared_ptr<const Bodies> bodies();
    struct Route {
        std::string prefix;
        HttpRouteHandler handler;
    };
    using Routes = std::vector<Route>;
    // The handler for a path (longest prefix first), none when no route has it.
    const Route* findRoute(const Routes& routes, const std::string& path) const;
    std::shared_ptr<const Routes> routes() const;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    PeerRule peers_;

    std::mutex buildLock_; // one request builds a snapshot's bodies at a time
    std::mutex lock_;      // guards the two pointers below; held only to copy them
    std::shared_ptr<const HttpSnapshot> snapshot_;
    std::shared_ptr<const Bodies> bodies_;
    // Replaced whole on a change, so a request keeps the list it started with.
    mutable std::mutex routesLock_;
    std::shared_ptr<const Routes> routes_ = std::make_shared<Routes>();
    std::atomic<uint64_t> served_{0};
    std::atomic<uint64_t> refused_{0};
};

} // namespace vel
