/*
 * Adapts a TCP engine to the ForwardEngine interface. Calls go straight through to the engine held
 * by reference; only send() does more, packing raw bytes into a TcpEvent tagged with the current
 * connection id before queuing it.
 */
#pragma once
// A forward destination's outbound TCP engine as the forwarder uses it.
#include <algorithm>
#include <cstring>
#include <string>

#include "net/forwarder.h"
#include "net/tcp.h"

namespace vel {

class TcpForwardEngine : public ForwardEngine {
  public:
    explicit TcpForwardEngine(TCP& tcp) : tcp_(tcp) {}

    bool active() const override { return tcp_.active(); }
    bool outbound() const override { return tcp_.outbound(); }
    bool connected() const override { return tcp_.isConnected() != 0; }
    int openEst(const std::string& address, uint16_t port, int maxPacket) override {
        return tcp_.openEst(address.c_str(), port, maxPacket);
    }
    void close() override { tcp_.close(); }
    void secProc() override { tcp_.secProc(); }
    int send(const uint8_t* data, int length) override {
        TcpEvent event;
        event.kind = kTcpData;
        event.conId = tcp_.currentConId();
        // One event holds at most 128 bytes: a length of 300 becomes 128 and -5 becomes 0, which
        // keeps the copy inside event.data.
        const auto n = static_cast<uint16_t>(std::clamp(length, 0, int(TcpEvent::kMaxData)));
        event.length = n;
        std::memcpy(event.data, data, n);
        return tcp_.putEvent(event);
    }
    std::string connText() override { return tcp_.connText(); }

  private:
    // Not owned: the engine must outlive this adapter.
    TCP& tcp_;
};

} // namespace vel
