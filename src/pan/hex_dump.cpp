/*
 * Formats bytes as text rows of 16: hexDump steps the offset and hexDumpRow cuts the last row at
 * length, so 20 bytes give "HEX[00.00]" with 16 bytes and "HEX[16.10]" with 4.
 */
#include "pan/hex_dump.h"

#include <algorithm>

#include "base/text.h"

namespace vel {

std::string hexDumpRow(const uint8_t* data, int length, int offset) {
    std::string row = strf("HEX[%-2.2d.%-2.2X]", offset, offset);
    const int end = std::min(length, offset + 16);
    for (int i = offset; i < end; ++i)
        row += strf("%-2.2X", data[i]);
    return row;
}

std::string hexDump(const uint8_t* data, int length, std::string_view rowEnd) {
    std::string out;
    for (int offset = 0; offset < length; offset += 16) {
        out += hexDumpRow(data, length, offset);
        out += rowEnd;
    }
    return out;
}

} // namespace vel
