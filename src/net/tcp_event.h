#pragma once
// The record that carries TCP data and connection events between the TCP
// engine's threads and the main thread: a 10-byte header, then the data.
#include <cstddef>
#include <cstdint>

namespace vel {

// What an event says.
enum TcpEventKind : uint16_t {
    kTcpData = 0,
    kTcpConnected = 1,
    kTcpError = 2,        // a receive failed; the connection is ending
    kTcpDisconnected = 3, // the connection has ended (after its last data event)
};

#pragma pack(push, 1)
struct TcpEvent {
    static constexpr std::size_t kHeaderSize = 10;
    static constexpr std::size_t kMaxData = 128;

    // The peer's IPv4 address in host order (first octet in the top byte).
    uint32_t peer = 0;
    uint16_t kind = kTcpData;
    uint16_t conId = 0; // 0 = none
    uint16_t length = 0;
    uint8_t data[kMaxData] = {};

    // The address bytes as the PAN server's IP input takes them: byte 0 is
    // the last octet of the dotted form.
    void peerBytes(uint8_t out[4]) const {
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<uint8_t>(peer >> (8 * i));
    }
};
#pragma pack(pop)
static_assert(sizeof(TcpEvent) == TcpEvent::kHeaderSize + TcpEvent::kMaxData);

} // namespace vel
