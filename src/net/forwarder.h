#pragma once
// Forwarding of the accepted radio lines to up to four remote TCP
// destinations. Each line the PAN server accepts is formatted once per
// active destination in its mode and through its filter and queued on that
// destination's outbound engine; once a second each engine is started or
// stopped as its settings say. Everything here runs on the main thread; the
// engines' own threads do the sending.
//
// Settings: section [TCP-Fwd] (IP-n, Port-n, Active-n, Mode-n, Filter-n,
// Hex-Dump) and [TCP-Log] Fwd, the forward log "TCP-FWD.LOG".
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/forward_address.h"
#include "net/gateway_format.h"
#include "net/router_id.h"
#include "pan/pan_links.h"

namespace vel {

// One destination's outbound TCP engine, as forwarding uses it.
class ForwardEngine {
  public:
    virtual ~ForwardEngine() = default;
    virtual bool active() const = 0;   // started and not closed
    virtual bool outbound() const = 0; // started as an outbound engine
    virtual bool connected() const = 0;
    // 0 started (or already running); non-zero a reason.
    virtual int openEst(const std::string& address, uint16_t port, int maxPacket) = 0;
    virtual void close() = 0;
    virtual void secProc() = 0;
    // Queues bytes (at most maxPacket) on the current connection; 0 queued.
    virtual int send(const uint8_t* data, int length) = 0;
    // The connection's description ("<Empty>" without one).
    virtual std::string connText() = 0;
};

class Forwarder : public ForwardLink {
  public:
    static constexpr int kDestinations = 4;
    static constexpr int kMaxPacket = 128;
    static constexpr std::size_t kMaxLine = 128;
    static constexpr std::size_t kMaxHexBytes = 128;

    struct Counters {
        uint64_t lines = 0;        // lines handed to forwarding
        uint64_t emptyRecords = 0; // lines whose text decoded to nothing
        std::array<uint64_t, kDestinations> sent{};
        std::array<uint64_t, kDestinations> refusedByEngine{}; // not connected, queue refused
        std::array<uint64_t, kDestinations> filtered{};
        std::array<uint64_t, kDestinations> notTelemetry{};
    };

    // The four engines, destination 1 first; they outlive the forwarder.
    explicit Forwarder(std::array<ForwardEngine*, kDestinations> engines);

    // This machine's own IPv4 addresses, asked once a second (the default
    // asks the interfaces).
    void setLocalAddresses(std::function<std::vector<uint32_t>()> lister) {
        localLister_ = std::move(lister);
    }

    // ---- ForwardLink: one accepted line, prefix and base64 text ----------
    void forwardPacket(std::string_view line) override;

    // Once a second: every destination started or stopped as its settings say.
    void secondPass();
    // One destination (1 to 4): starts or stops its engine.
    void tcp_fwd(int destination, uint32_t port, std::string_view address, uint32_t active);
    // Sends formatted text to destination 2 to 5 (forward 1 to 4).
    void netPutEvent(int destination, const char* text, int length);

    // The label of destination 1 to 4: "[<connection>]" while connected,
    // "[Refused: <why>]" for an address it will not connect to, else "[Idle]".
    std::string statusText(int destination);
    bool connected(int destination) const;
    const std::string& refusal(int destination) const { return refusals_[destination - 1]; }

    const Counters& counters() const { return counters_; }
    TRouterId& router(int destination) { return routers_[destination - 1]; }

  private:
    void logLine(std::string_view text) const;
    bool logOn() const;

    std::array<ForwardEngine*, kDestinations> engines_;
    std::array<TRouterId, kDestinations> routers_{TRouterId(1), TRouterId(2), TRouterId(3),
                                                  TRouterId(4)};
    std::array<std::string, kDestinations> refusals_;
    TGateway gateway_;
    std::function<std::vector<uint32_t>()> localLister_;
    std::vector<uint32_t> local_;
    bool localListed_ = false; // local_ is this pass's
    Counters counters_;
};

} // namespace vel
