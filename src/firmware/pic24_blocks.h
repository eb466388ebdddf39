#pragma once
// How the over-the-air upgrade cuts a program-memory image into blocks: 64
// file bytes (16 instructions, 32 PC addresses) per block, block 1 at PC
// 0x1000, the image rounded up past its last flash row.
#include <array>
#include <cstdint>

#include "firmware/pic24_hex.h"

namespace vel {

struct Pic24Blocks {
    static constexpr uint32_t kStartPc = 0x1000;
    static constexpr uint32_t kBlockBase = 0x0FE0; // PC of the (unused) block 0
    static constexpr uint32_t kPcPerBlock = 32;
    static constexpr uint32_t kBlockBytes = 64;
    static constexpr uint32_t kRowPc = 128;
    // The largest image: PC 0x1000 up to the end of the cells.
    static constexpr uint32_t kMaxBlocks = (Pic24MemBuf::kCells - kStartPc) / kPcPerBlock;

    static uint32_t blockStart(uint32_t block) { return kBlockBase + kPcPerBlock * block; }
    static uint32_t blockOf(uint32_t pc) { return (pc - kBlockBase) / kPcPerBlock; }
    // The next flash row above end (one row more when end is on a row start).
    static uint32_t roundedEnd(uint32_t end) { return (end / kRowPc + 1) * kRowPc; }
};

// The numbers an upgrade takes from an image.
struct Pic24Plan {
    uint32_t beg = 0;
    uint32_t end = 0;        // the image's own end
    uint32_t roundedEnd = 0; // E
    uint32_t totalBlocks = 0;
    uint32_t checksum = 0; // every byte from 0x1000 up to E, phantom bytes included
};

// The 64 file bytes of the block that starts at PC address pc.
std::array<uint8_t, Pic24Blocks::kBlockBytes> pic24BlockBytes(const Pic24MemBuf& image,
                                                              uint32_t pc);
uint16_t pic24BlockSum(const std::array<uint8_t, Pic24Blocks::kBlockBytes>& bytes);

// The plan for an image as it stands (its end not yet rounded). An image that
// does not start at 0x1000 or would not fit the cells gives 0 blocks.
Pic24Plan pic24Plan(const Pic24MemBuf& image);

} // namespace vel
