// Commands to the radio and the inverters: "WS=" command packets and "AT="
// lines, written to the serial port, or framed for the IP site gateway while
// no port is open and a gateway was heard within the last minute.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "pan/hex_dump.h"
#include "pan/zpanserver.h"

namespace vel {
namespace {

constexpr int kMaxTxLine = 128; // the radio's line buffer
constexpr int kMaxGatewayLine = 100;
constexpr int kMaxEm250Data = 64;
constexpr int kMaxCommandData = 99;
constexpr int kMaxVidText = 64; // bytes of text and NUL in a VID write
constexpr std::size_t kMaxAtLine = 255;
constexpr int kHeaderBytes = 13;
constexpr uint8_t kClassInverter = 'c';
constexpr uint16_t kCodeReadVid = 'V';
constexpr uint16_t kCodeWriteVid = 'W';
// "WS=", the base64 text, two CRC digits and CR.
constexpr int kWsLineExtra = 6;

bool panDebug() {
    return options().panServerDebug != 0;
}

// Serial number, then upper MAC, both little-endian, then class, code
// (big-endian), length and VID or value: the first 13 bytes of a command.
void putHeader(uint8_t* out, const InverterMac& mac, uint8_t cls, uint16_t code, uint8_t length,
               uint8_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(mac.serial >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(mac.umac >> (8 * i));
    }
    out[8] = cls;
    out[9] = static_cast<uint8_t>(code >> 8);
    out[10] = static_cast<uint8_t>(code);
    out[11] = length;
    out[12] = value;
}

} // namespace

int ZPanServer::writeCom(const uint8_t* data, int length) {
    // The XModem worker owns the port during an upload; a stray byte would
    // corrupt the transfer.
    if (links_.xmodem && links_.xmodem->transferRunning())
        return 0;
    return port_.write(data, length);
}

TxRoute ZPanServer::txRoute() const {
    if (port_.isOpen())
        return TxRoute::Serial;
    if (links_.gateway && links_.gateway->gatewayConnected() && rx_.ipAlive)
        return TxRoute::Gateway;
    return TxRoute::None;
}

int ZPanServer::putCom_TxPacket(const char* line, int length) {
    if (length < 0)
        return kTxTooLong;
    if (length >= kMaxTxLine) {
        VEL_DEBUG(panDebug(), "putDozoziTxPacket size=%d", length);
        return kTxTooLong;
    }
    switch (txRoute()) {
    case TxRoute::Serial:
        VEL_DEBUG(panDebug(), "putDozoziTxPacket size=%d", length);
        return putCom_TxPacketSerial(line, length);
    case TxRoute::Gateway:
        return putWifi_TxPacketTcp_Gateway(line, length);
    case TxRoute::None:
        break;
    }
    // There is no way to the PAN: the line is dropped.
    return kTxNoRoute;
}

int ZPanServer::putCom_TxPacketSerial(const char* line, int length) {
    if (length < 0 || length >= kMaxTxLine)
        return kTxTooLong;
    const auto* bytes = reinterpret_cast<const uint8_t*>(line);
    if (options().etrxPanDebug) {
        std::string text = dateTimeStamp(dayFirstDates()) + filePrefix(__FILE__, __LINE__);
        text += kLogEol;
        text += strf("putDozoziTxPacketCom size=%d", length);
        text += kLogEol;
        text += hexDump(bytes, length, kLogEol);
        appendLog({"Log", "USB"}, "VEL-EM250-TX.LOG", text);
    }
    const int written = writeCom(bytes, length);
    txBytesThisSecond_ += static_cast<uint32_t>(length);
    return written > 0 ? kTxSent : kTxNotWritten;
}

int ZPanServer::putWifi_TxPacketTcp_Gateway(const char* line, int length) {
    if (length < 0 || length > kMaxGatewayLine) {
        // The gateway would drop it; say so rather than lose it silently.
        VEL_DEBUG(panDebug(), "putDozoziTxPacketTcp_Gateway SZ=%d too long, not sent", length);
        return kTxTooLong;
    }
    int n = length;
    if (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
        --n;
    VEL_DEBUG(panDebug(), "putDozoziTxPacketTcp_Gateway SZ=%d %.*s", length, n, line);
    // CR, the length of what follows up to the CRC, an address and type
    // field, the line, its CRC, CR.
    std::string checked = "00000000";
    checked += "01";
    checked.append(line, static_cast<std::size_t>(n));
    const uint8_t crc = crc8(checked.data(), static_cast<int16_t>(checked.size()));
    std::string frame;
    frame.reserve(checked.size() + 6);
    frame += '\r';
    frame += strf("%02X", (n + 10) & 0xFF);
    frame += checked;
    frame += strf("%02X", crc);
    frame += '\r';
    VEL_DEBUG(panDebug(), "putDozozi-Gateway sz=%d %zu crc=%X", n, frame.size(), crc);
    return writeTcp(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()));
}

int ZPanServer::writeTcp(const uint8_t* data, int length) {
    if (!links_.gateway)
        return kTxNoRoute;
    VEL_DEBUG(panDebug(), "writeTcp1 SZ:%d %.*s", length, length,
              reinterpret_cast<const char*>(data));
    return links_.gateway->putTcp(data, length);
}

int ZPanServer::sendWsPacket(int length, const char* sender) {
    // Refuse a packet whose line the way out would drop anyway: the caller
    // learns it now instead of waiting for a reply that cannot come.
    const int lineLength = 4 * ((length + 2) / 3) + kWsLineExtra;
    const TxRoute route = txRoute();
    if ((route == TxRoute::Serial && lineLength >= kMaxTxLine) ||
        (route == TxRoute::Gateway && lineLength - 1 > kMaxGatewayLine)) {
        VEL_DEBUG(panDebug(), "%s refused: %d bytes make a line of %d, too long for the %s", sender,
                  length, lineLength, route == TxRoute::Serial ? "serial port" : "IP gateway");
        return kTxTooLong;
    }
    const uint32_t chars = txB64_.encode(txBuf_, static_cast<uint32_t>(length));
    const uint8_t crc = crc8(txB64_.text, static_cast<int16_t>(chars));
    const int n = std::snprintf(txLine_, sizeof txLine_, "WS=%s%02X\r", txB64_.text, crc);
    return putCom_TxPacket(txLine_, std::min(n, static_cast<int>(sizeof txLine_) - 1));
}

int ZPanServer::putWifi_ReadFromVID(const InverterMac& mac, uint8_t vid) {
    std::memset(txBuf_, 0, sizeof txBuf_);
    putHeader(txBuf_, mac, kClassInverter, kCodeReadVid, 1, vid);
    VEL_DEBUG(panDebug(), "putDozozi_ReadFromVID %u", unsigned(mac.serial));
    return sendWsPacket(kHeaderBytes, "putWifi_ReadFromVID");
}

int ZPanServer::putWifi_WriteToVID(const InverterMac& mac, uint8_t vid, std::string_view text) {
    // The text travels with its NUL; a text too long for that loses the NUL.
    const int n = static_cast<int>(std::min<std::size_t>(text.size() + 1, kMaxVidText));
    std::memset(txBuf_, 0, sizeof txBuf_);
    putHeader(txBuf_, mac, kClassInverter, kCodeWriteVid, static_cast<uint8_t>(n), vid);
    std::memcpy(txBuf_ + kHeaderBytes, text.data(), std::min<std::size_t>(text.size(), n));
    return sendWsPacket(kHeaderBytes + n, "putWifi_WriteToVID");
}

int ZPanServer::putWifi_Command(const InverterMac& mac, uint16_t code, uint8_t value,
                                const uint8_t* data, int n) {
    const int count = data ? std::max(n, 0) : 0;
    if (count > kMaxCommandData) {
        VEL_DEBUG(panDebug(), "putWifi_Command refused: %d data bytes, at most %d", count,
                  kMaxCommandData);
        return kTxTooLong;
    }
    std::memset(txBuf_, 0, sizeof txBuf_);
    putHeader(txBuf_, mac, kClassInverter, code, static_cast<uint8_t>(count), value);
    if (count > 0)
        std::memcpy(txBuf_ + kHeaderBytes, data, static_cast<std::size_t>(count));
    return sendWsPacket(kHeaderBytes + count, "putWifi_Command");
}

int ZPanServer::putWifi_EM250(const InverterMac& mac, uint8_t command, uint16_t code, uint8_t value,
                              const uint8_t* data, int length) {
    const int n = data ? std::clamp(length, 0, kMaxEm250Data) : 0;
    std::memset(txBuf_, 0, sizeof txBuf_);
    putHeader(txBuf_, mac, command, code, static_cast<uint8_t>(n), value);
    if (n > 0)
        std::memcpy(txBuf_ + kHeaderBytes, data, static_cast<std::size_t>(n));
    VEL_DEBUG(panDebug(), "putDozozi_EM250 %c size=%d  serial=%u  EUI=%s", printable(command), n,
              unsigned(mac.serial), macText(mac).c_str());
    return sendWsPacket(kHeaderBytes + n, "putWifi_EM250");
}

int ZPanServer::putWifi_EM250_Command(const InverterMac& mac, uint16_t code) {
    // One data byte 0 after the value byte 0.
    std::memset(txBuf_, 0, sizeof txBuf_);
    putHeader(txBuf_, mac, kClassInverter, code, 1, 0);
    VEL_DEBUG(panDebug(), "putDozozi_EM250_Command cmd=0x%X %u  serial=%u  EUI=%s", unsigned(code),
              unsigned(code), unsigned(mac.serial), macText(mac).c_str());
    return sendWsPacket(kHeaderBytes + 1, "putWifi_EM250_Command");
}

int ZPanServer::readVidPending(TInverterRecord& record, uint8_t vid) {
    record.vidRead.pending = 1;
    record.vidRead.vid = vid;
    return putWifi_ReadFromVID(record.mac, vid);
}

int ZPanServer::putCom_AT_Cmd(std::string_view command) {
    std::string line = "AT=";
    line.append(command);
    line += '\n';
    line.resize(std::min(line.size(), kMaxAtLine));
    const int result = putCom_TxPacket(line.data(), static_cast<int>(line.size()));
    VEL_DEBUG(panDebug(), "putCom_AT_Cmd %s", line.c_str());
    return result;
}

} // namespace vel
