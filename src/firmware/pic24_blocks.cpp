/*
 * Turns 16-bit program-memory cells into the blocks and totals of an upgrade. pic24BlockBytes()
 * splits cells, low byte first, into the bytes that pic24BlockSum() adds, while pic24Plan() sums
 * the bytes of the whole range.
 */
#include "firmware/pic24_blocks.h"

namespace vel {

std::array<uint8_t, Pic24Blocks::kBlockBytes> pic24BlockBytes(const Pic24MemBuf& image,
                                                              uint32_t pc) {
    std::array<uint8_t, Pic24Blocks::kBlockBytes> out{};
    for (uint32_t i = 0; i < Pic24Blocks::kPcPerBlock; ++i) {
        const uint16_t cell = image.cell(pc + i);
        out[2 * i] = static_cast<uint8_t>(cell);
        out[2 * i + 1] = static_cast<uint8_t>(cell >> 8);
    }
    return out;
}

uint16_t pic24BlockSum(const std::array<uint8_t, Pic24Blocks::kBlockBytes>& bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    // The cast loses nothing: 64 * 255 is 16320.
    return static_cast<uint16_t>(sum);
}

Pic24Plan pic24Plan(const Pic24MemBuf& image) {
    Pic24Plan plan;
    plan.beg = image.beg;
    plan.end = image.end;
    if (image.beg != Pic24Blocks::kStartPc || image.end < Pic24Blocks::kStartPc)
        return plan;
    // An end of 0x1080 is already on a row start and still goes up to 0x1100, giving 0x100 / 32 =
    // 8 blocks.
    plan.roundedEnd = Pic24Blocks::roundedEnd(image.end);
    // Keeps the loop below within the cells.
    if (plan.roundedEnd > Pic24MemBuf::kCells) {
        plan.roundedEnd = 0;
        return plan;
    }
    plan.totalBlocks = (plan.roundedEnd - Pic24Blocks::kStartPc) / Pic24Blocks::kPcPerBlock;
    for (uint32_t p = Pic24Blocks::kStartPc; p < plan.roundedEnd; ++p) {
        const uint16_t cell = image.cell(p);
        plan.checksum += (cell & 0xFFu) + (cell >> 8);
    }
    return plan;
}

} // namespace vel
