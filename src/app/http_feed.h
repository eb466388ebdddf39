#pragma once
// The program's side of the local HTTP endpoint: follows the [HTTP] settings
// (starting, moving or stopping the server within a second of a change) and,
// while it serves, copies the site and the program's state into a fresh
// snapshot once a second for the server's threads. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/status_texts.h"
#include "net/http_server.h"

namespace vel {

class ZPanServer;
class TComPort;
class TEthTcpGateway;

class HttpFeed {
  public:
    struct Sources {
        ZPanServer& server;
        const TComPort& port;
        const StatusTexts& texts; // of this second's label refresh
        int64_t startedUnix;
        // Open TCP connections: the listening engine's, then forward
        // destinations 1..4.
        std::array<uint32_t, 5> connections;
    };

    // Once a second, after the label refresh.
    void second(const Sources& sources);
    void stop();

    bool serving() const { return endpoint_.running(); }
    int port() const { return endpoint_.port(); }
    HttpEndpoint& endpoint() { return endpoint_; }

  private:
    void followSettings();
    std::shared_ptr<HttpSnapshot> snapshot(const Sources& sources) const;

    HttpEndpoint endpoint_;
    // The settings the server runs with (or failed to start with, so a
    // failure is said once, not every second).
    bool tried_ = false;
    HttpSettings applied_;
};

} // namespace vel
