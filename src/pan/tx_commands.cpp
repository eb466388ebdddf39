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
constexpr std::size_t kMaxAtLine = 255;
constexpr int kHeaderBytes = 13;
constexpr uint8_t kClassInverter = 'c';
constexpr uint16_t kCodeReadVid = 'V';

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

void ZPanServer::putCom_TxPacket(const char* line, int length) {
    if (length < 0)
        return;
    if (length >= kMaxTxLine) {
        VEL_DEBUG(panDebug(), "putDozoziTxPacket size=%d", length);
        return;
    }
    if (port_.isOpen()) {
        VEL_DEBUG(panDebug(), "putDozoziTxPacket size=%d", length);
        putCom_TxPacketSerial(line, length);
        return;
    }
    if (links_.gateway && links_.gateway->gatewayConnected() && rx_.ipAlive)
        putWifi_TxPacketTcp_Gateway(line, length);
    // Otherwise there is no way to the PAN: the line is dropped.
}

void ZPanServer::putCom_TxPacketSerial(const char* line, int length) {
    if (length < 0 || length >= kMaxTxLine)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(line);
    if (options().etrxPanDebug) {
        std::string text = dateTimeStamp(dayFirstDates()) + filePrefix(__FILE__, __LINE__);
        text += kLogEol;
        text += strf("putDozoziTxPacketCom size=%d", length);
        text += kLogEol;
        text += hexDump(bytes, length, kLogEol);
        appendLog({"Log", "USB"}, "VEL-EM250-TX.LOG", text);
    }
    writeCom(bytes, length);
    txBytesThisSecond_ += static_cast<uint32_t>(length);
}

void ZPanServer::putWifi_TxPacketTcp_Gateway(const char* line, int length) {
    if (length < 0 || length > kMaxGatewayLine)
        return;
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
    std::string frame = "\r" + strf("%02X", (n + 10) & 0xFF) + checked + strf("%02X", crc) + "\r";
    VEL_DEBUG(panDebug(), "putDozozi-Gateway sz=%d %zu crc=%X", n, frame.size(), crc);
    writeTcp(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()));
}

void ZPanServer::writeTcp(const uint8_t* data, int length) {
    if (!links_.gateway)
        return;
    VEL_DEBUG(panDebug(), "writeTcp1 SZ:%d %.*s", length, length,
              reinterpret_cast<const char*>(data));
    links_.gateway->putTcp(data, length);
}

void ZPanServer::sendWsPacket(int length) {
    const uint32_t chars = txB64_.encode(txBuf_, static_cast<uint32_t>(length));
    const uint8_t crc = crc8(txB64_.text, static_cast<int16_t>(chars));
    const int n = std::snprintf(txLine_, sizeof txLine_, "WS=%s%02X\r", txB64_.text, crc);
    putCom_TxPacket(txLine_, std::min(n, static_cast<int>(sizeof txLine_) - 1));
}

void ZPanServer::putWifi_ReadFromVID(const InverterMac& mac, uint8_t vid) {
    std::memset(txBuf_, 0, sizeof txBuf_);
    putHeader(txBuf_, mac, kClassInverter, kCodeReadVid, 1, vid);
    VEL_DEBUG(panDebug(), "putDozozi_ReadFromVID %u", unsigned(mac.serial));
    sendWsPacket(kHeaderBytes);
}

void ZPanServer::putWifi_EM250(const InverterMac& mac, uint8_t command, uint16_t code,
                               uint8_t value, const uint8_t* data, int length) {
    const int n = data ? std::clamp(length, 0, kMaxEm250Data) : 0;
    std::memset(txBuf_, 0, sizeof txBuf_);
    putHeader(txBuf_, mac, command, code, static_cast<uint8_t>(n), value);
    if (n > 0)
        std::memcpy(txBuf_ + kHeaderBytes, data, static_cast<std::size_t>(n));
    VEL_DEBUG(panDebug(), "putDozozi_EM250 %c size=%d  serial=%u  EUI=%s", printable(command), n,
              unsigned(mac.serial), macText(mac).c_str());
    sendWsPacket(kHeaderBytes + n);
}

void ZPanServer::readVidPending(TInverterRecord& record, uint8_t vid) {
    record.vidRead.pending = 1;
    record.vidRead.vid = vid;
    putWifi_ReadFromVID(record.mac, vid);
}

void ZPanServer::putCom_AT_Cmd(std::string_view command) {
    std::string line = "AT=";
    line.append(command);
    line += '\n';
    line.resize(std::min(line.size(), kMaxAtLine));
    putCom_TxPacket(line.data(), static_cast<int>(line.size()));
    VEL_DEBUG(panDebug(), "putCom_AT_Cmd %s", line.c_str());
}

} // namespace vel
