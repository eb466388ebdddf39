// Binary ZNet command frames and the bootloader switch: written straight to
// the USB radio's serial port (an IP gateway carries only text lines).
#include <vector>

#include "codec/base64.h"
#include "pan/zpanserver.h"

namespace vel {
namespace {

constexpr uint8_t kFrameStart = 0x06;
constexpr uint8_t kEscape = 0x04;
constexpr uint8_t kFrameEnd = 0x05;
constexpr uint8_t kUnicastBit = 0x80;
constexpr int kZNetHeader = 18;
constexpr int kMaxZNetData = 80;
constexpr uint8_t kVersion = 2;
constexpr uint8_t kFrameType = 2;

// A payload byte 0x05 goes out as 04 05, so a bare 0x05 on the wire can only be the frame end;
// 0x06 inside the payload is sent as it is.
void putEscaped(std::vector<uint8_t>& wire, uint8_t b) {
    // The transmit direction escapes its own two framing bytes only.
    if (b == kEscape || b == kFrameEnd)
        wire.push_back(kEscape);
    wire.push_back(b);
}

} // namespace

// Builds header and data unescaped, then escapes them into the wire frame. Too much data is
// refused before anything is written.
int ZPanServer::sendZNetCommand(const InverterMac& mac, uint8_t type, uint8_t subType,
                                uint16_t param1, uint16_t param2, const uint8_t* data, int n,
                                bool unicast) {
    // Without data the count is 0, whatever n says.
    const int count = data ? n : 0;
    if (count < 0 || count > kMaxZNetData)
        return kTxTooLong;
    uint8_t payload[kZNetHeader + kMaxZNetData] = {};
    for (int i = 0; i < 4; ++i) {
        payload[i] = static_cast<uint8_t>(mac.serial >> (8 * i));
        payload[4 + i] = static_cast<uint8_t>(mac.umac >> (8 * i));
    }
    payload[8] = kVersion;
    payload[9] = kFrameType;
    // Both parameters go low byte first: 0x1234 is sent as 34 12.
    payload[10] = static_cast<uint8_t>(param1);
    payload[11] = static_cast<uint8_t>(param1 >> 8);
    payload[12] = static_cast<uint8_t>(param2);
    payload[13] = static_cast<uint8_t>(param2 >> 8);
    // The top bit marks unicast: type 0x1A becomes 0x9A.
    payload[14] = unicast ? static_cast<uint8_t>(type | kUnicastBit) : type;
    payload[15] = subType;
    payload[16] = 0;
    payload[17] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i)
        payload[kZNetHeader + i] = data[i];
    const std::size_t size = static_cast<std::size_t>(kZNetHeader + count);

    std::vector<uint8_t> wire;
    // Worst case: each payload byte and the checksum doubled, plus start and end; 98 payload bytes
    // need at most 200.
    wire.reserve(2 * size + 4);
    wire.push_back(kFrameStart);
    for (std::size_t i = 0; i < size; ++i)
        putEscaped(wire, payload[i]);
    // The checksum covers the unescaped payload and is itself escaped, since it may equal 0x04 or
    // 0x05.
    putEscaped(wire, znetChecksum(payload, size));
    wire.push_back(kFrameEnd);
    const int written = writeCom(wire.data(), static_cast<int>(wire.size()));
    // writeCom returns 0 during an XModem upload, which ends here as kTxNotWritten.
    return written > 0 ? kTxSent : kTxNotWritten;
}

int ZPanServer::putCom_BB() {
    static constexpr uint8_t kBB[] = {'B', 'B', '\r'};
    return writeCom(kBB, sizeof kBB) > 0 ? kTxSent : kTxNotWritten;
}

} // namespace vel
