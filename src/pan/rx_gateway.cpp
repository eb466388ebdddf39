// Lines from the site gateways: the TCP stream of an IP gateway and the lines
// an Ethernet gateway's XML page carries. Neither carries a CRC to check.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/debug.h"
#include "base/options.h"
#include "pan/line_text.h"
#include "pan/zpanserver.h"

namespace vel {
namespace {
constexpr uint32_t kMaxIpLine = sizeof(PanRxState::ipLine) - 1;
// A gateway line without its "WS" prefix: "=", base64 text and two more
// characters.
constexpr std::size_t kBareLineLen = 57;
constexpr std::size_t kMinXmlLine = 16;
constexpr std::size_t kMaxXmlLine = 128;
constexpr std::size_t kTrailerLen = 2;
} // namespace

void ZPanServer::handlePacketIp(const uint8_t source[4], const uint8_t* data, int length,
                                uint16_t conId) {
    const std::size_t n = static_cast<std::size_t>(std::max(length, 0));
    // Only what is used is written: a busy site hands over tens of
    // thousands of events a second.
    const std::size_t kept = std::min(n, sizeof rx_.ipWork - 1);
    if (kept > 0)
        std::memcpy(rx_.ipWork, data, kept);
    rx_.ipWork[kept] = '\0';
    rx_.ipOut[0] = '\0';
    std::memcpy(rx_.sourceIp, source, sizeof rx_.sourceIp);
    std::snprintf(rx_.sourceIpText, sizeof rx_.sourceIpText, "%d.%d.%d.%d", source[3], source[2],
                  source[1], source[0]);
    VEL_DEBUG(options().panServerDebug, "handlePacketIp %s sz=%d [%s]", rx_.sourceIpText, length,
              rx_.ipWork);
    ++counters_.ipEvents;
    switchIpLine(conId);

    // Lines may span events: ipLine keeps the unfinished one.
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (b >= 0x20 && b <= 0x7F) {
            if (rx_.ipLineLen < kMaxIpLine) {
                rx_.ipLine[rx_.ipLineLen++] = static_cast<char>(b);
                rx_.ipLine[rx_.ipLineLen] = '\0';
            }
        } else if (b < 0x20 && rx_.ipLineLen > 0) {
            ipLineComplete();
        }
    }
}

void ZPanServer::switchIpLine(uint16_t conId) {
    if (conId == ipLineConId_)
        return;
    // Park the unfinished line of the connection heard before, and take up
    // this connection's own.
    if (rx_.ipLineLen > 0)
        ipPartial_[ipLineConId_].assign(rx_.ipLine, rx_.ipLineLen);
    rx_.ipLineLen = 0;
    rx_.ipLine[0] = '\0';
    ipLineConId_ = conId;
    if (auto it = ipPartial_.find(conId); it != ipPartial_.end()) {
        std::memcpy(rx_.ipLine, it->second.data(), it->second.size());
        rx_.ipLineLen = static_cast<uint32_t>(it->second.size());
        rx_.ipLine[rx_.ipLineLen] = '\0';
        ipPartial_.erase(it);
    }
}

void ZPanServer::ipConnectionClosed(uint16_t conId) {
    ipPartial_.erase(conId);
    if (conId == ipLineConId_) {
        rx_.ipLineLen = 0;
        rx_.ipLine[0] = '\0';
    }
}

void ZPanServer::ipLineComplete() {
    const std::string_view line(rx_.ipLine, rx_.ipLineLen);
    std::string_view out;
    if (const auto at = line.find("WZ="); at != std::string_view::npos) {
        const std::string_view from = line.substr(at);
        out = from.substr(0, from.size() - std::min(kTrailerLen, from.size()));
    } else if (const auto ws = line.find("WS="); ws != std::string_view::npos) {
        out = line.substr(ws);
    } else if (line.size() == kBareLineLen && line.front() == '=' &&
               line.find(",S=") == std::string_view::npos) {
        rx_.ipOut[0] = 'W';
        rx_.ipOut[1] = 'S';
        std::memcpy(rx_.ipOut + 2, line.data(), kBareLineLen - 2);
        out = std::string_view(rx_.ipOut, kBareLineLen);
    }
    if (!out.empty()) {
        if (out.data() != rx_.ipOut)
            std::memcpy(rx_.ipOut, out.data(), out.size());
        rx_.ipOut[out.size()] = '\0';
        rx_.ipIdleSecs = 0;
        rx_.ipAlive = true;
        ++counters_.ipLines;
        handlePacket(kSourceIp, rx_.ipOut, static_cast<int>(out.size()));
    }
    rx_.ipLine[0] = '\0';
    rx_.ipLineLen = 0;
    rx_.ipWork[0] = '\0';
    rx_.ipOut[0] = '\0';
}

void ZPanServer::handlePacketXml(std::string_view line) {
    // The line ends in two check characters that are not verified here.
    if (line.size() < kMinXmlLine || line.size() - kTrailerLen > kMaxXmlLine) {
        ++counters_.xmlIgnored;
        return;
    }
    const std::size_t length = line.size() - kTrailerLen;
    std::memcpy(lineBuf_, line.data(), length);
    lineBuf_[length] = '\0';
    const std::string_view text(lineBuf_, length);
    const std::string_view body = text.substr(3);

    rx_.panSerialText[0] = '\0';
    const bool heartbeat = hasPrefix(text, "WZ=");
    std::size_t bodyLen = body.size();
    if (heartbeat) {
        bodyLen = cutPanSerial(body);
        if (bodyLen != body.size())
            VEL_DEBUG(options().panServerDebug, "WZ Serial= %u", rx_.panSerial);
    }
    if (!heartbeat && !hasPrefix(text, "WS=")) {
        ++counters_.xmlIgnored;
        return;
    }
    ++counters_.xmlLines;
    decodeBody(body.substr(0, bodyLen));
    parseCurrentPacket();
    dispatchPacket(heartbeat);
}

} // namespace vel
