/*
 * Compiles a HEX file, prints the figures of its upgrade plan and then judges them. The figures
 * come out before the checks, so a rejected file can still be examined; only one that fails to
 * compile or is empty prints none.
 */
#include "firmware/hex_summary.h"

#include "base/text.h"
#include "firmware/pic24_blocks.h"
#include "firmware/pic24_hex.h"

namespace vel {

int printHexSummary(const std::string& path, std::ostream& out, std::ostream& err) {
    TPic24HexFile hex;
    if (hex.compile(path, &err, false) != 0)
        return 1;
    if (hex.fileSize() == 0) {
        err << "bad file: " << path << " is empty\n";
        return 1;
    }
    const Pic24Plan plan = pic24Plan(hex.image());
    out << "File:        " << path << '\n';
    out << strf("Begin PC:    0x%X\n", unsigned(plan.beg));
    out << strf("End PC:      0x%X (image), 0x%X (sent up to)\n", unsigned(plan.end),
                unsigned(plan.roundedEnd));
    out << strf("Blocks:      %u\n", unsigned(plan.totalBlocks));
    out << strf("Checksum:    0x%X\n", unsigned(plan.checksum));
    out << strf("Bad records: %u\n", unsigned(hex.badRecords()));
    out << "End record:  " << (hex.truncated() ? "missing" : "present") << '\n';
    if (hex.badRecords() != 0) {
        err << "bad file: " << hex.badRecords() << " records could not be read\n";
        return 1;
    }
    // Tested before the block count because pic24Plan() gives 0 blocks for a wrong start too, and
    // this message names the cause.
    if (plan.beg != Pic24Blocks::kStartPc) {
        err << strf("bad file: the image starts at 0x%X, not 0x1000\n", unsigned(plan.beg));
        return 1;
    }
    // Left for an image that ends below 0x1000 or would not fit the cells.
    if (plan.totalBlocks == 0) {
        err << "bad file: the image holds no blocks\n";
        return 1;
    }
    if (hex.truncated()) {
        err << "bad file: " << kHexCutShort << '\n';
        return 1;
    }
    return 0;
}

} // namespace vel
