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

void ZPanServer::handlePacketIp(const uint8_t source[4], const uint8_t* data, int length) {
    const std::size_t n = static_cast<std::size_t>(std::max(length, 0));
    std::memset(rx_.ipWork, 0, sizeof rx_.ipWork);
    std::memset(rx_.ipOut, 0, sizeof rx_.ipOut);
    if (n > 0)
        std::memcpy(rx_.ipWork, data, std::min(n, sizeof rx_.ipWork - 1));
    std::memcpy(rx_.sourceIp, source, sizeof rx_.sourceIp);
    std::snprintf(rx_.sourceIpText, sizeof rx_.sourceIpText, "%d.%d.%d.%d", source[3], source[2],
                  source[1], source[0]);
    VEL_DEBUG(options().panServerDebug, "handlePacketIp %s sz=%d [%s]", rx_.sourceIpText, length,
              rx_.ipWork);
    ++counters_.ipEvents;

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
    std::memset(rx_.ipLine, 0, sizeof rx_.ipLine);
    rx_.ipLineLen = 0;
    std::memset(rx_.ipWork, 0, sizeof rx_.ipWork);
    std::memset(rx_.ipOut, 0, sizeof rx_.ipOut);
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
