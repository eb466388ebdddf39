#pragma once
// ZNet frame payloads as the consoles and the firmware transfers see them:
// an 18-byte header (EUI, version, type, two 16-bit parameters, command,
// command parameter, status, data length; little-endian) and up to 80 data
// bytes. Outbound commands go through a ZNetSender so that the logic never
// owns a port.
#include <cstdint>
#include <optional>
#include <string>

namespace vel {

namespace znet {
// Command codes (cm1). Bit 7 of an outbound cm1 asks for unicast delivery.
enum Code : uint8_t {
    kUsbBootloadDataAck = 3,
    kUsbOtaBlTxOk = 4,
    kUsbOtaBlTxError = 5,
    kOtaAck = 21,
    kOtaDebug = 22,
    kKeepAlive = 26,
    kPing = 27,
    kEm250ConsoleIo = 29,
    kRemoteKey = 30,
    kRemoteBaud = 31,
    kEm250Reset = 36,
    kJoinMode = 38,
    kTelemInterval = 39,
    kRfPower = 41,
    kOtaUnicast = 43,
    kPic24BootloadStop = 51,
    kPic24BootloadIdle = 52,
    kPic24BootloadStart = 53,
    kPic24BootloadData = 54,
    kPic24BootloadDoneOk = 55,
    kPic24SpeedAck = 56,
    kPic24WriteAck = 57,
    kPic24EraseFlash = 58,
    kPic24Verify = 59,
    kPic24TextInfo = 61,
    kPic24EraseStateError = 62,
    kPic24AppBootOk = 63,
    kPic24Write64Ack = 64,
    kUnicastReport = 65,
    kPic24ConfigSet = 66,
    kPic24ConsoleIo = 67,
    kPic24SoftReset = 68,
    kPic24Watchdog = 70,
    kRemoteCall = 71,
    kRouterPingTarget = 100,
    kTelemetryFocus = 107,
};
constexpr uint8_t kUnicastBit = 0x80;
constexpr int kHeaderBytes = 18;
constexpr int kMaxData = 80;
} // namespace znet

// One inbound payload, its data length checked against the frame.
struct ZNetPacket {
    uint64_t eui = 0;
    uint8_t ver = 0;
    uint8_t typ = 0;
    uint16_t par1 = 0;
    uint16_t par2 = 0;
    uint8_t cm1 = 0;
    uint8_t cm2 = 0;
    uint8_t status = 0;
    // The data length the header claims, and what the frame really holds of it.
    uint8_t sz = 0;
    int dataLength = 0;
    const uint8_t* data = nullptr;

    uint32_t serial() const { return static_cast<uint32_t>(eui); }
    // Data byte i, 0 past what the frame holds.
    uint8_t byte(int i) const { return i >= 0 && i < dataLength ? data[i] : 0; }
    // 16-bit little-endian data word at byte offset i; 0 past the frame.
    uint16_t word(int i) const { return static_cast<uint16_t>(byte(i) | (byte(i + 1) << 8)); }
    bool holds(int bytes) const { return dataLength >= bytes; }

    // Nothing for a payload shorter than its header.
    static std::optional<ZNetPacket> parse(const uint8_t* payload, int length);
};

// The name a console prints for a command code.
std::string znetCommandName(uint8_t code);

// EUI text forms: upper-case and lower-case hexadecimal without leading zeros.
std::string euiHex(uint64_t eui);
std::string euiHexLower(uint64_t eui);

// Where outbound ZNet commands go (the PAN server in the program, a fake in tests).
class ZNetSender {
  public:
    virtual ~ZNetSender() = default;
    virtual void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                          const uint8_t* data, int length, bool unicast) = 0;
};

} // namespace vel
