/*
 * Sends radio lines on to several TCP destinations and manages their connections. forwardPacket()
 * formats a line for each active destination, and netPutEvent() hands the text to that
 * destination's engine. secondPass() opens and closes the engines as the options say, and a line
 * is dropped while its engine is not active. Arrays are indexed from 0, tcp_fwd(), connected() and
 * statusText() count destinations from 1, and netPutEvent() counts from 2.
 */
#include "net/forwarder.h"

#include <algorithm>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "net/ipv4_address.h"
#include "platform/ipv4_interfaces.h"

namespace vel {
namespace {
constexpr std::size_t kPrefixLen = 3;

std::vector<uint32_t> interfaceAddresses() {
    std::vector<uint32_t> out;
    for (const auto& i : platform::ipv4Interfaces())
        out.push_back(i.address);
    return out;
}
} // namespace

Forwarder::Forwarder(std::array<ForwardEngine*, kDestinations> engines)
    : engines_(engines), localLister_(interfaceAddresses) {
    gateway_.setLog([this](std::string_view text) { logLine(text); });
}

bool Forwarder::logOn() const {
    return options().tcpLogFwd != 0;
}

void Forwarder::logLine(std::string_view text) const {
    if (!logOn())
        return;
    std::string line(text);
    line += kLogEol;
    appendLog({"Log", "USB"}, "TCP-FWD.LOG", line);
}

void Forwarder::forwardPacket(std::string_view line) {
    // Lines outside these lengths are dropped before any counter moves; the lower bound also keeps
    // substr(kPrefixLen) below within the line.
    if (line.size() < kPrefixLen || line.size() > kMaxLine)
        return;
    ++counters_.lines;
    const Options& o = options();
    // The options are copied for each line, so a changed setting applies from the next line on.
    for (int d = 0; d < kDestinations; ++d) {
        routers_[d].active = o.fwd[d].active;
        routers_[d].mode = o.fwd[d].mode;
        routers_[d].filter = o.fwd[d].filter;
    }

    // Destination 1's formatting is what the log shows, whether it is on or not.
    const int first = gateway_.format_USB(line, routers_[0]);
    if (logOn()) {
        std::string text(kLogEol);
        text += timeStamp();
        text += kLogEol;
        if (first == TGateway::Formatted) {
            // The output ends in its CR; the log line ends in CR LF.
            text.append(gateway_.out(), gateway_.outLen() - 1);
        } else {
            text += line.substr(kPrefixLen);
        }
        text += kLogEol;
        if (o.fwdHexDump) {
            const TBase64& r = gateway_.record();
            text += "HEX=";
            // Byte 0x0a at index 3 prints as [0a 3]; at most kMaxHexBytes are shown.
            const std::size_t n = std::min<std::size_t>(r.size, kMaxHexBytes);
            for (std::size_t i = 0; i < n; ++i)
                text += strf("[%-2.2x %d] ", r.bytes[i], static_cast<int>(i));
            text += kLogEol;
        }
        appendLog({"Log", "USB"}, "TCP-FWD.LOG", text);
    }
    // An empty record ends the work for every destination, without formatting the line again for
    // the others.
    if (first == TGateway::EmptyRecord) {
        ++counters_.emptyRecords;
        return;
    }

    for (int d = 0; d < kDestinations; ++d) {
        if (!routers_[d].active)
            continue;
        // gateway_.out() is read right after each format_USB call, before the next destination
        // formats. Destination 1 reuses the call made for the log, with nothing formatted in
        // between.
        const int r = d == 0 ? first : gateway_.format_USB(line, routers_[d]);
        if (r == TGateway::Formatted) {
            // Index 0 goes out as number 2, which netPutEvent() turns back into index 0 and logs
            // as Fwd-1.
            netPutEvent(d + 2, gateway_.out(), static_cast<int>(gateway_.outLen()));
        } else if (r == TGateway::Filtered) {
            ++counters_.filtered[d];
        } else if (r == TGateway::NotTelemetry) {
            ++counters_.notTelemetry[d];
        }
    }
}

void Forwarder::netPutEvent(int destination, const char* text, int length) {
    if (destination < 2 || destination > kDestinations + 1 || length <= 0)
        return;
    const int d = destination - 2;
    ForwardEngine& engine = *engines_[d];
    const Options::Forward& f = options().fwd[d];
    // Without an active engine the line is not kept for later, and neither sent nor
    // refusedByEngine counts it.
    if (!engine.active()) {
        logLine(filePrefix(__FILE__, __LINE__) +
                strf(" Fwd-%d *** TCP NOT OPEN %s", d + 1, engine.connText().c_str()));
        return;
    }
    // A line longer than one packet goes in several, in order, on the same
    // connection, so the far side still gets it whole.
    bool queued = true;
    for (int at = 0; at < length; at += kMaxPacket) {
        const int n = std::min(kMaxPacket, length - at);
        // A nonzero result stops the remaining pieces; the line then counts once as refused,
        // however many pieces went before.
        if (engine.send(reinterpret_cast<const uint8_t*>(text) + at, n) != 0) {
            queued = false;
            break;
        }
    }
    if (queued)
        ++counters_.sent[d];
    else
        ++counters_.refusedByEngine[d];
    logLine(strf("Fwd-%d %s:%u", d + 1, engine.connText().c_str(), f.port));
}

void Forwarder::secondPass() {
    // Makes the first destination that needs the machine's own addresses list them afresh, so a
    // changed address is noticed on the next pass.
    localListed_ = false;
    const Options& o = options();
    for (int d = 0; d < kDestinations; ++d)
        tcp_fwd(d + 1, o.fwd[d].port, o.fwd[d].ip, o.fwd[d].active);
}

void Forwarder::tcp_fwd(int destination, uint32_t port, std::string_view address, uint32_t active) {
    if (destination < 1 || destination > kDestinations)
        return;
    ForwardEngine& engine = *engines_[destination - 1];
    const std::string text(address);
    // The machine's own addresses matter only to a destination switched on
    // at VEL's own listening port: they are listed then, once a pass, not
    // every second on a machine that forwards nothing.
    const uint32_t listenPort = options().listenPort1;
    const bool ownPortAsked = active && port != 0 && listenPort != 0 && port == listenPort;
    if (ownPortAsked && !localListed_) {
        local_ = localLister_ ? localLister_() : std::vector<uint32_t>{};
        localListed_ = true;
    }
    static const std::vector<uint32_t> kNoAddresses;
    // The empty list loses nothing: addresses are compared with it only when port equals
    // listenPort, and loopback is recognised without it.
    const ForwardCheck check =
        checkForwardAddress(address, port, ownPortAsked ? local_ : kNoAddresses, listenPort);
    if (check.noAddress) {
        VEL_DEBUG(options().tcpEstDebug, "Fwd-%d Null IP address %s", destination, text.c_str());
        logLine(filePrefix(__FILE__, __LINE__) + strf("fwd %d IP=%s", destination, text.c_str()));
    }
    std::string& refusal = refusals_[destination - 1];
    // Kept only for a destination that is on and has a port, so statusText() does not show a
    // switched-off one as refused.
    refusal = active && port != 0 ? check.refusal : std::string();
    if (!active || port == 0 || !check.usable()) {
        if (engine.active())
            engine.close();
        return;
    }
    engine.secProc();
    if (!engine.outbound()) {
        // The cast cannot cut the port, since checkForwardAddress() refuses anything above 65535.
        // An engine that still has no outbound connection is asked to open again on the next pass.
        engine.openEst(text, static_cast<uint16_t>(port), kMaxPacket);
        logLine(
            strf("Tcp %d Open: %s:%u %s", destination, text.c_str(), port, timeStamp().c_str()));
    }
}

bool Forwarder::connected(int destination) const {
    return destination >= 1 && destination <= kDestinations &&
           engines_[destination - 1]->connected();
}

std::string Forwarder::statusText(int destination) {
    if (destination < 1 || destination > kDestinations)
        return "[Idle]";
    // The refusal left by the latest tcp_fwd() call goes before the engine's state, so the reason
    // is shown instead of a bare idle.
    if (!refusals_[destination - 1].empty())
        return strf("[Refused: %s]", refusals_[destination - 1].c_str());
    ForwardEngine& engine = *engines_[destination - 1];
    if (!engine.connected())
        return "[Idle]";
    std::string text = "[";
    text += engine.connText();
    text += ']';
    return text;
}

} // namespace vel
