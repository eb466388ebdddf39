#pragma once
// The transfer window's progress texts for one look at the counters.
#include <cstdint>
#include <string>

namespace vel {

struct XModemProgressTexts {
    std::string blocks;  // "12  of  40"
    std::string bytes;   // "1536  of  5000"
    std::string percent; // "30.7 %"
    int bar = 0;         // whole percent, 0..100
    std::string elapsed; // "1:5 " (minutes:seconds, no zero filling)
};

// blockNum of blocks sent, bytesShown of length bytes, secs since the start.
// An empty file shows 0 % (there is nothing to divide by).
XModemProgressTexts xmodemProgressTexts(int blockNum, int blocks, int64_t bytesShown,
                                        int64_t length, int64_t secs);

} // namespace vel
