// The core's side of the TCP engines: the events of the listening engine
// (IP site gateways), what goes back to them and to the forward
// destinations, the status texts of the engines and the firewall rules.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>

#include "app/vel_core.h"
#include "base/debug.h"
#include "base/options.h"
#include "base/text.h"
#include "base/text_device.h"
#include "net/firewall_rules.h"

namespace vel {
namespace {

// The main thread takes every waiting event each step, but gives other
// work its turn after this long; what is left waits for the next step.
constexpr auto kEventBudget = std::chrono::milliseconds(4);
constexpr int kMaxEvent = 128;

std::string peerText(uint32_t a, uint16_t port) {
    return strf("%03u.%03u.%03u.%03u:%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF,
                unsigned(port));
}

} // namespace

bool VelCore::GatewayLink::gatewayConnected() const {
    return core_.listen_.hasConnection(core_.currentInConId_);
}

int VelCore::GatewayLink::putTcp(const uint8_t* data, int length) {
    return core_.netPutEvent(1, data, length);
}

int VelCore::FirewallLink::addRules(LineSink& out) {
    return addFirewallRules(&out, static_cast<uint16_t>(options().listenPort1),
                            core_.firewallTools_);
}

void VelCore::startListening() {
    const uint32_t port = options().listenPort1;
    if (port == 0)
        return;
    TTerminal& report = reportTerminal();
    const int rc = listen_.openListen(static_cast<uint16_t>(port), kMaxEvent, listenAddress_);
    if (rc == 0) {
        report << "TCP installed. Port=" << port << std::endl;
        return;
    }
    const std::string stars(53, '*');
    report << "TCP Network interface error " << rc << std::endl
           << std::endl
           << stars << std::endl
           << "WARNING TCP INSTALLATION FAILED" << std::endl
           << std::endl
           << "TCP has not been loaded" << std::endl
           << stars << std::endl
           << std::endl;
    // The report window may not be open (and headless has none): say it
    // where the user looks too.
    err_ << "VEL: cannot listen for IP gateways on TCP port " << port << ": "
         << std::strerror(listen_.lastError()) << std::endl;
}

void VelCore::takeNetEvents() {
    const auto until = std::chrono::steady_clock::now() + kEventBudget;
    TcpEvent event;
    netBacklog_ = false;
    while (listen_.getEvent(event) == kTcpOk) {
        netHandleEvent(event);
        if (std::chrono::steady_clock::now() >= until) {
            netBacklog_ = true;
            break;
        }
    }
    // What forward destinations send is not used; it is taken so that their
    // receive threads keep reading.
    for (TCP& engine : fwd_) {
        while (engine.getEvent(event) == kTcpOk) {
            if (std::chrono::steady_clock::now() >= until)
                break;
        }
    }
}

void VelCore::netHandleEvent(const TcpEvent& event) {
    switch (event.kind) {
    case kTcpConnected:
        netConnectOn(event);
        return;
    case kTcpError:
    case kTcpDisconnected:
        // The connection is gone: commands must not be sent to its id, and
        // its unfinished line is dropped.
        VEL_DEBUG(options().tcpLisDebug, "netDisconnect conid=%u kind=%u", event.conId, event.kind);
        server_.ipConnectionClosed(event.conId);
        if (event.conId == currentInConId_)
            currentInConId_ = 0;
        return;
    case kTcpData:
        break;
    default:
        return;
    }
    if (event.length > kMaxEvent) {
        reportTerminal() << "netHandleEvent error. size=" << event.length << std::endl;
        return;
    }
    // Replies go to the gateway that spoke last.
    currentInConId_ = event.conId;
    lastInPeer_ = event.peer;
    uint8_t source[4];
    event.peerBytes(source);
    server_.handlePacketIp(source, event.data, event.length, event.conId);
}

void VelCore::netConnectOn(const TcpEvent& event) {
    currentInConId_ = event.conId;
    lastInPeer_ = event.peer;
    VEL_DEBUG(options().tcpLisDebug, "netConnectOn conid=%u", event.conId);
    if (options().purgeTcpConnect != 0)
        server_.requestPurge();
}

int VelCore::netPutEvent(int destination, const uint8_t* data, int length) {
    TCP* engine = nullptr;
    uint16_t conId = 0;
    if (destination == 1) {
        engine = &listen_;
        conId = currentInConId_;
        VEL_DEBUG(options().tcpLisDebug, "tcp_gateway->putEvent conId:%u", conId);
    } else if (destination >= 2 && destination <= 5) {
        engine = &fwd_[static_cast<std::size_t>(destination - 2)];
        conId = engine->currentConId();
    } else {
        return kTcpInactive;
    }
    TcpEvent event;
    event.kind = kTcpData;
    event.conId = conId;
    event.length = static_cast<uint16_t>(std::clamp(length, 0, kMaxEvent));
    std::memcpy(event.data, data, event.length);
    return engine->putEvent(event);
}

void VelCore::netSecondPass() {
    listenCount_ = listen_.inboundCount();
    if (listenCount_ != 0)
        ++listenSeconds_;
    fwd_[0].setDebug(options().tcpEstDebug != 0);
}

void VelCore::netLabels(StatusTexts& t) {
    t.listenConnected = listenCount_ != 0;
    t.listen = t.listenConnected ? peerText(lastInPeer_, listen_.port()) : "[Idle]";
    for (std::size_t i = 0; i < fwd_.size(); ++i) {
        const int destination = static_cast<int>(i) + 1;
        t.fwdConnected[i] = forwarder_.connected(destination);
        t.fwd[i] = forwarder_.statusText(destination);
    }
}

void VelCore::httpSecond() {
    HttpFeed::Sources sources{server_, port_, lastTexts_, startedUnix_, {}};
    sources.connections[0] = static_cast<uint32_t>(std::max(0, listen_.inboundCount()));
    for (std::size_t i = 0; i < fwd_.size(); ++i)
        sources.connections[i + 1] = fwd_[i].isConnected() != 0 ? 1 : 0;
    http_.second(sources);
}

void VelCore::netShutdown() {
    listen_.close();
    for (TCP& engine : fwd_)
        engine.close();
}

} // namespace vel
