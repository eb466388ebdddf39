#pragma once
// The node list window's manual entry: the serial number typed by the user
// and the MAC of the inverter radio that carries it.
#include <string>

#include "inverter/inverter_mac.h"

namespace vel {

// The decimal number at the start of text: leading blanks skipped, reading
// stops at the first non-digit; 0 when there is none or it does not fit in
// 32 bits (no radio carries such a serial number).
uint32_t serialFromText(const std::string& text);

// An inverter radio's MAC: the common upper half and the serial number.
inline InverterMac inverterMacOf(uint32_t serial) {
    return {serial, kInverterUpperMac};
}

} // namespace vel
