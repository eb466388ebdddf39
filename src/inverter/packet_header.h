#pragma once
// The first 42 bytes of a decoded "WS=" packet. The radio sends the 16-bit
// fields big-endian; parse() swaps them to host order so every consumer reads
// plain numbers, while the raw bytes stay available for replies and forwarding.
#include <cstddef>
#include <cstdint>

namespace vel {

struct PacketHeader {
    static constexpr std::size_t kSize = 42;

    uint32_t serial = 0;     // 0, little-endian: low half of the MAC
    uint32_t umac = 0;       // 4, little-endian: upper half of the MAC
    uint8_t gateway[3] = {}; // 8..10: source address bytes of IP-gateway packets
    uint8_t rssi = 0;        // 11: raw link quality
    uint8_t gateway4 = 0;    // 12: fourth source address byte
    uint8_t unused13[3] = {};
    uint16_t up = 0;   // 16, BE: run time in minutes
    uint8_t size = 0;  // 18: reply payload size
    uint8_t cmd = 0;   // 19: '0' telemetry, 'R', 'W', 'c' replies
    uint8_t vid = 0;   // 20
    uint8_t buf = 0;   // 21: first reply data byte
    uint8_t state = 0; // 22: state (low 5 bits) and mode flags (high 3)
    uint8_t unused23[2] = {};
    uint16_t acPower = 0; // 25, BE: watts
    uint8_t unused27[2] = {};
    uint8_t acFreq = 0;   // 29: hertz
    uint16_t acVolt = 0;  // 30, BE: volts
    uint8_t tempC = 0;    // 32: degrees Celsius
    uint16_t lifeW = 0;   // 33, BE: lifetime energy, Wh part (0..999)
    uint16_t lifeK = 0;   // 35, BE: lifetime energy, kWh
    uint16_t alarm = 0;   // 37, BE: alarm word
    uint8_t tail[3] = {}; // 39..41: only in 42-byte packets

    // Fills the fields from 42 wire bytes (a shorter packet is zero-padded by
    // the caller's buffer; the decoded byte buffer always holds 256 bytes).
    static PacketHeader parse(const uint8_t* bytes);
    // Writes the fields back in wire order (big-endian fields swapped back).
    void serialize(uint8_t* out) const;

    bool operator==(const PacketHeader&) const = default;
};

} // namespace vel
