#pragma once
// A plausible telemetry header of one inverter as the base64 text of its
// line, for the benchmarks that feed a site of many inverters.
#include <cstdint>
#include <random>
#include <string>

#include "codec/base64.h"
#include "inverter/packet_header.h"

namespace vel::bench {

inline std::string telemetryText(uint32_t serial, std::mt19937& rng, unsigned rssiFrom,
                                 unsigned rssiSpan) {
    PacketHeader h;
    h.serial = serial;
    h.umac = kInverterUpperMac;
    h.rssi = uint8_t(rssiFrom + rng() % rssiSpan);
    h.up = uint16_t(rng() % 6000);
    h.cmd = '0';
    h.state = 0x80;
    h.acPower = uint16_t(rng() % 300);
    h.acFreq = 60;
    h.acVolt = uint16_t(235 + rng() % 10);
    h.tempC = uint8_t(20 + rng() % 30);
    h.lifeW = uint16_t(rng() % 1000);
    h.lifeK = uint16_t(rng() % 5000);
    uint8_t bytes[PacketHeader::kSize];
    h.serialize(bytes);
    TBase64 b;
    b.encode(bytes, sizeof bytes);
    return std::string(b.text, b.textLen);
}

} // namespace vel::bench
