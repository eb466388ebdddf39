#include "inverter/packet_header.h"

#include <cstring>

namespace vel {
namespace {
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
} // namespace

PacketHeader PacketHeader::parse(const uint8_t* b) {
    PacketHeader h;
    h.serial = le32(b + 0);
    h.umac = le32(b + 4);
    std::memcpy(h.gateway, b + 8, 3);
    h.rssi = b[11];
    h.gateway4 = b[12];
    std::memcpy(h.unused13, b + 13, 3);
    h.up = be16(b + 16);
    h.size = b[18];
    h.cmd = b[19];
    h.vid = b[20];
    h.buf = b[21];
    h.state = b[22];
    std::memcpy(h.unused23, b + 23, 2);
    h.acPower = be16(b + 25);
    std::memcpy(h.unused27, b + 27, 2);
    h.acFreq = b[29];
    h.acVolt = be16(b + 30);
    h.tempC = b[32];
    h.lifeW = be16(b + 33);
    h.lifeK = be16(b + 35);
    h.alarm = be16(b + 37);
    std::memcpy(h.tail, b + 39, 3);
    return h;
}

void PacketHeader::serialize(uint8_t* out) const {
    putLe32(out + 0, serial);
    putLe32(out + 4, umac);
    std::memcpy(out + 8, gateway, 3);
    out[11] = rssi;
    out[12] = gateway4;
    std::memcpy(out + 13, unused13, 3);
    putBe16(out + 16, up);
    out[18] = size;
    out[19] = cmd;
    out[20] = vid;
    out[21] = buf;
    out[22] = state;
    std::memcpy(out + 23, unused23, 2);
    putBe16(out + 25, acPower);
    std::memcpy(out + 27, unused27, 2);
    out[29] = acFreq;
    putBe16(out + 30, acVolt);
    out[32] = tempC;
    putBe16(out + 33, lifeW);
    putBe16(out + 35, lifeK);
    putBe16(out + 37, alarm);
    std::memcpy(out + 39, tail, 3);
}

} // namespace vel
