#pragma once
// The 64-bit radio address of an inverter: its serial number is the low half,
// and every inverter radio carries the same upper half.
#include <cstdint>
#include <string>

#include "codec/byte_order.h"

namespace vel {

inline constexpr uint32_t kInverterUpperMac = 0x34C69A00u;

struct InverterMac {
    uint32_t serial = 0; // low half
    uint32_t umac = 0;   // high half

    uint64_t value() const { return uint64_t(umac) << 32 | serial; }
    static InverterMac fromValue(uint64_t v) {
        return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
    }
    // Eight bytes as packets carry them: serial first, both little-endian.
    static InverterMac fromBytes(const uint8_t* p) { return {readLe32(p), readLe32(p + 4)}; }
    bool operator==(const InverterMac&) const = default;
};

// Lower-case hexadecimal of the 64-bit MAC without leading zeros.
std::string macText(const InverterMac& mac);

} // namespace vel
