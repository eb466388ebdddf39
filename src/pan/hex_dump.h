#pragma once
// The hex dump of radio frames used by debug lines and packet logs: rows of
// 16 bytes, each row "HEX[<offset decimal>.<offset hex>]" and the bytes as
// two upper-case hex digits.
#include <cstdint>
#include <string>
#include <string_view>

namespace vel {

// One row: up to 16 bytes of data starting at offset.
std::string hexDumpRow(const uint8_t* data, int length, int offset);

// All rows, each followed by rowEnd.
std::string hexDump(const uint8_t* data, int length, std::string_view rowEnd);

} // namespace vel
