// Handling of one text line: size checks, the USB bootloader, the plain-text
// kinds, and for "WS="/"WZ=" lines the CRC, the base64 payload and dispatch.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "pan/line_text.h"
#include "pan/zpanserver.h"

namespace vel {
namespace {
constexpr int kMaxLine = 300;
constexpr std::size_t kMaxBody = 128;
constexpr std::size_t kPrefixLen = 3;
constexpr std::size_t kCrcLen = 2;
constexpr std::string_view kPanSerialMark = ",S=";
constexpr std::size_t kRxLogBytes = 128;

// The coordinator's serial number after ",S=": its leading digits, 0 when
// there are none or they do not fit in 32 bits.
uint32_t panSerialValue(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT32_MAX)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

bool panDebug() {
    return options().panServerDebug != 0;
}

std::string_view bodyOf(std::string_view line) {
    return line.substr(std::min(kPrefixLen, line.size()));
}
} // namespace

int ZPanServer::isPacket_ember_USB_Bootloader(std::string_view line) const {
    // Only a near-empty line needs to know whether the console is waiting.
    const bool waiting =
        line.size() < 2 && links_.radioConsole && links_.radioConsole->waitingForBootloaderOutput();
    return usbBootloaderCode(line, waiting);
}

void ZPanServer::handlePacket(int source, const char* line, int length) {
    if (length == 0)
        return;
    if (length < 1 || length > kMaxLine) {
        ++counters_.sizeErrors;
        VEL_DEBUG(panDebug(), "**** ERROR ****");
        VEL_DEBUG(panDebug(), "ZPanServer::handlePacket  error size=%d", length);
        errorLog(strf("**** SIZE ERROR **** ZPanServer::handlePacket  size=%d", length));
        return;
    }
    ++counters_.lines;
    std::memcpy(lineBuf_, line, static_cast<std::size_t>(length));
    lineBuf_[length] = '\0';
    rx_.packetSource = source;
    VEL_DEBUG(panDebug(), "handlePacket SZ=%d", length);
    const std::string_view text(lineBuf_, static_cast<std::size_t>(length));

    if (const int code = isPacket_ember_USB_Bootloader(text)) {
        ++counters_.bootloaderLines;
        VEL_DEBUG(panDebug(), "isPacket_ember_USB_Bootloader ");
        VEL_DEBUG(panDebug(), "EMBER %s", lineBuf_);
        rx_.radioState = 4;
        if (links_.radioConsole)
            links_.radioConsole->bootloaderText('1', text);
        return;
    }

    const std::string_view body = bodyOf(text);
    rx_.panSerialText[0] = '\0';
    if (body.size() > kMaxBody) {
        ++counters_.sizeErrors;
        VEL_DEBUG(panDebug(), "**** ERROR ****");
        VEL_DEBUG(panDebug(), "ZPanServer::handlePacket  error length=%zu", body.size());
        errorLog(strf("**** ERROR **** ZPanServer::handlePacket  error length=%zu", body.size()));
        return;
    }
    if (handleTextKinds(text, body))
        return;

    const bool heartbeat = hasPrefix(text, "WZ=");
    if (!heartbeat && !hasPrefix(text, "WS=")) {
        ++counters_.unknownLines;
        return;
    }
    std::size_t bodyLen = body.size();
    if (heartbeat) {
        bodyLen = cutPanSerial(body);
        if (bodyLen != body.size())
            VEL_DEBUG(panDebug(), "WZ truncate %u", rx_.panSerial);
    }

    // Only the radio's own lines carry a CRC; gateway lines and lines read
    // while no port is open are taken whole.
    if (source == kSourceSerial && port_.isOpen()) {
        // A body too short to hold its two CRC digits cannot pass the check.
        const bool hasCrc = bodyLen >= kCrcLen;
        const int rx = hasCrc ? hexPairToByte(body[bodyLen - 2], body[bodyLen - 1]) : 0;
        const int calc = hasCrc ? crc8(body.data(), static_cast<int16_t>(bodyLen - kCrcLen)) : 0;
        if (!hasCrc || rx != calc) {
            crcError(line, length, body.substr(0, bodyLen), rx, calc);
            return;
        }
        bodyLen -= kCrcLen;
    }
    decodeBody(body.substr(0, bodyLen));
    parseCurrentPacket();
    if (options().inPackets)
        logRxPacket();
    if (links_.forward)
        links_.forward->forwardPacket(text.substr(0, kPrefixLen + bodyLen));
    dispatchPacket(heartbeat);
}

// The kinds that carry plain text. Returns true when the line was one of them.
bool ZPanServer::handleTextKinds(std::string_view line, std::string_view body) {
    RadioConsoleLink* console = links_.radioConsole;
    if (hasPrefix(line, "OK")) {
        VEL_DEBUG(panDebug(), "RX OK");
        return true;
    }
    if (hasPrefix(line, "WD=")) {
        if (console)
            console->diagnosticText(body);
        return true;
    }
    if (hasPrefix(line, "AT=")) {
        VEL_DEBUG(true, "Reply AT=[%.*s]", static_cast<int>(body.size()), body.data());
        if (console)
            console->atReply(body);
        return true;
    }
    if (hasPrefix(line, "BL=")) {
        VEL_DEBUG(true, "BL=[%.*s]", static_cast<int>(body.size()), body.data());
        if (console)
            console->blReply(body);
        return true;
    }
    if (hasPrefix(line, "EBL=")) {
        const std::string_view text = line.substr(4);
        if (console && !text.empty())
            console->eblText(text);
        return true;
    }
    if (line.find("??") != std::string_view::npos) {
        // The coordinator's old firmware answers what it does not know with "??".
        if (console)
            console->setFirmwareVersionText("Old");
        if (links_.heartbeat)
            links_.heartbeat->handlePacketPanBoot(1);
        return true;
    }
    return false;
}

// A heartbeat may end in ",S=" and the coordinator's serial number. Returns
// the body length without that suffix.
std::size_t ZPanServer::cutPanSerial(std::string_view body) {
    const std::size_t at = body.find(kPanSerialMark);
    if (at == std::string_view::npos)
        return body.size();
    const std::string_view digits = body.substr(at + kPanSerialMark.size());
    const std::size_t n = std::min(digits.size(), sizeof rx_.panSerialText - 1);
    std::memcpy(rx_.panSerialText, digits.data(), n);
    rx_.panSerialText[n] = '\0';
    rx_.panSerial = panSerialValue(digits);
    return at;
}

void ZPanServer::crcError(const char* line, int length, std::string_view body, int rx, int calc) {
    ++counters_.crcErrors;
    VEL_DEBUG(panDebug(), "CRC error Rcvd=%d Calc=%d size=%d", rx, calc, length);
    VEL_DEBUG(panDebug(), "[%.*s]", static_cast<int>(body.size()), body.data());
    std::string text = strf("CRC error crc1=%d crc2%d", rx, calc);
    text += kLogEol;
    text += "Ascii=[";
    text.append(line, static_cast<std::size_t>(length));
    text += "]";
    text += kLogEol;
    appendLog({"Log", "USB"}, "VEL-CRC-Error.LOG", text);
}

void ZPanServer::decodeBody(std::string_view body) {
    const std::size_t n = std::min(body.size(), sizeof rx_.b64Text - 1);
    std::memcpy(rx_.b64Text, body.data(), n);
    rx_.b64Text[n] = '\0';
    rx_.b64TextLen = static_cast<int32_t>(n);
    rx_.b64.decode(rx_.b64Text);
}

void ZPanServer::parseCurrentPacket() {
    // The scratch record parses a copy whose bytes past the payload are
    // zero, so a short payload leaves zeros where it ends rather than bytes
    // of an earlier packet.
    TBase64 payload = rx_.b64;
    const std::size_t used = std::min<std::size_t>(payload.size, sizeof payload.bytes);
    std::memset(payload.bytes + used, 0, sizeof payload.bytes - used);
    scratch_.clear();
    scratch_.parseHeader(payload);
    rx_.scratchHeader = scratch_.header;
    rx_.rxHeader = rx_.scratchHeader;
    // Bytes 8, 9, 10 and 12 name the IP gateway a packet came through.
    const bool viaGateway = rx_.packetSource == kSourceIp;
    for (int i = 0; i < 3; ++i)
        rx_.rxHeader.gateway[i] = viaGateway ? rx_.sourceIp[i] : 0;
    rx_.rxHeader.gateway4 = viaGateway ? rx_.sourceIp[3] : 0;
}

void ZPanServer::logRxPacket() const {
    std::string text;
    const std::size_t n = std::min<std::size_t>(rx_.b64.size, kRxLogBytes);
    for (std::size_t i = 0; i < n; ++i)
        text += strf("[%-2.2x %d] ", rx_.b64.bytes[i], static_cast<int>(i));
    text += kLogEol;
    appendLog({"Log", "USB"}, "VEL-Packet-RX.LOG", text);
}

void ZPanServer::dispatchPacket(bool heartbeat) {
    ++counters_.packets;
    if (rx_.b64.size == 0)
        ++counters_.emptyPayloads;
    if (heartbeat) {
        if (links_.heartbeat)
            links_.heartbeat->handlePacketWZ_HeartBeat();
    } else if (links_.telemetry) {
        links_.telemetry->handlePacketWS();
    }
}

} // namespace vel
