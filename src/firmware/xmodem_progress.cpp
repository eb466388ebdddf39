/*
 * Turns one snapshot of the transfer counters into display strings and a bar position, keeping no
 * state between calls.
 */
#include "firmware/xmodem_progress.h"

#include "base/text.h"

namespace vel {

XModemProgressTexts xmodemProgressTexts(int blockNum, int blocks, int64_t bytesShown,
                                        int64_t length, int64_t secs) {
    XModemProgressTexts t;
    t.blocks = strf("%d  of  %d", blockNum, blocks);
    t.bytes =
        strf("%lld  of  %lld", static_cast<long long>(bytesShown), static_cast<long long>(length));
    // Counts whole 128-byte blocks, so block 40 of a 5000-byte file gives 102.4 and has to be
    // capped.
    double percent = length > 0 ? static_cast<double>(blockNum) * 128.0 / length * 100.0 : 0.0;
    if (percent > 100.0)
        percent = 100.0;
    t.percent = strf("%.1f %c", percent, '%');
    t.bar = static_cast<int>(percent);
    t.elapsed =
        strf("%lld:%lld ", static_cast<long long>(secs / 60), static_cast<long long>(secs % 60));
    return t;
}

} // namespace vel
