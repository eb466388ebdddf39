#pragma once
// Intel HEX text for firmware tests: records with their checksums worked out.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vel::test {

// ":LLAAAATT<data>CC" with the right checksum (or the checksum XOR flip).
inline std::string hexRecord(uint16_t address, uint8_t type, const std::vector<uint8_t>& data,
                             uint8_t flip = 0) {
    char buf[16];
    std::string line = ":";
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(buf, sizeof buf, "%02X%04X%02X", unsigned(data.size()), unsigned(address),
                  unsigned(type));
    line += buf;
    for (uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    std::snprintf(buf, sizeof buf, "%02X", unsigned(((0x100 - (sum & 0xFF)) & 0xFF) ^ flip));
    return line + buf;
}

// n data bytes counting up from first.
inline std::vector<uint8_t> counting(int n, uint8_t first = 0) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<uint8_t>(first + i));
    return v;
}

// An image of `instructions` instructions from byte address 0x2000 (PC
// 0x1000) in 16-byte records, each instruction's phantom byte 0; the
// instruction k is 0x00 (k+2)&0xFF (k+1)&0xFF k&0xFF.
inline std::string hexImage(int instructions, const char* eol = "\r\n") {
    std::string text = hexRecord(0, 0x04, {0, 0}) + eol;
    std::vector<uint8_t> bytes;
    for (int k = 0; k < instructions; ++k) {
        bytes.push_back(static_cast<uint8_t>(k));
        bytes.push_back(static_cast<uint8_t>(k + 1));
        bytes.push_back(static_cast<uint8_t>(k + 2));
        bytes.push_back(0);
    }
    uint32_t address = 0x2000;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
        if (address >= 0x10000) {
            // Past the first 64 KiB: one extended-address record, then low addresses.
            if (address == 0x10000)
                text += hexRecord(0, 0x04, {0, 1}) + eol;
        }
        text += hexRecord(
                    static_cast<uint16_t>(address & 0xFFFF), 0,
                    std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + n))) +
                eol;
        address += static_cast<uint32_t>(n);
    }
    return text + ":00000001FF" + eol;
}

} // namespace vel::test
