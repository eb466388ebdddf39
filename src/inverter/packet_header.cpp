/*
 * Converts between the 42 wire bytes and a header in host byte order. Both directions use the same
 * fixed offsets, so a field moved in one must move in the other.
 */
#include "inverter/packet_header.h"

#include <cstring>

#include "codec/byte_order.h"

namespace vel {

// Fields are read one by one because several 16-bit values start at odd offsets, which a plain
// struct copy would not match. Big-endian bytes 01 2C at offset 16 give up = 300.
PacketHeader PacketHeader::parse(const uint8_t* b) {
    PacketHeader h;
    h.serial = readLe32(b + 0);
    h.umac = readLe32(b + 4);
    std::memcpy(h.gateway, b + 8, 3);
    h.rssi = b[11];
    h.gateway4 = b[12];
    std::memcpy(h.unused13, b + 13, 3);
    h.up = readBe16(b + 16);
    h.size = b[18];
    h.cmd = b[19];
    h.vid = b[20];
    h.buf = b[21];
    h.state = b[22];
    std::memcpy(h.unused23, b + 23, 2);
    h.acPower = readBe16(b + 25);
    std::memcpy(h.unused27, b + 27, 2);
    h.acFreq = b[29];
    h.acVolt = readBe16(b + 30);
    h.tempC = b[32];
    h.lifeW = readBe16(b + 33);
    h.lifeK = readBe16(b + 35);
    h.alarm = readBe16(b + 37);
    std::memcpy(h.tail, b + 39, 3);
    return h;
}

// The caller provides room for 42 bytes. Unused bytes and the tail are written too, so a parsed
// header comes back byte for byte.
void PacketHeader::serialize(uint8_t* out) const {
    writeLe32(out + 0, serial);
    writeLe32(out + 4, umac);
    std::memcpy(out + 8, gateway, 3);
    out[11] = rssi;
    out[12] = gateway4;
    std::memcpy(out + 13, unused13, 3);
    writeBe16(out + 16, up);
    out[18] = size;
    out[19] = cmd;
    out[20] = vid;
    out[21] = buf;
    out[22] = state;
    std::memcpy(out + 23, unused23, 2);
    writeBe16(out + 25, acPower);
    std::memcpy(out + 27, unused27, 2);
    out[29] = acFreq;
    writeBe16(out + 30, acVolt);
    out[32] = tempC;
    writeBe16(out + 33, lifeW);
    writeBe16(out + 35, lifeK);
    writeBe16(out + 37, alarm);
    std::memcpy(out + 39, tail, 3);
}

} // namespace vel
