/*
 * Turns typed text into a 32-bit serial number.
 */
#include "consoles/node_pick.h"

#include <cstdint>

namespace vel {

uint32_t serialFromText(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Testing after every digit keeps the 64-bit sum from wrapping: 4294967295 passes,
        // 4294967296 gives 0.
        if (value > UINT32_MAX)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

} // namespace vel
