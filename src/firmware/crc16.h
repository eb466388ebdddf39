#pragma once
// CRC-16 of XModem-CRC blocks: polynomial 0x1021, initial value 0, no
// reflection, no final XOR ("123456789" gives 0x31C3).
#include <cstddef>
#include <cstdint>

namespace vel {

uint16_t crc16Xmodem(const uint8_t* data, std::size_t length, uint16_t crc = 0);

} // namespace vel
