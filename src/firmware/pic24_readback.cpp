// Reading the inverter's flash back after an upgrade (remote call 71, never
// unicast) and comparing it with the blocks as they were sent.
#include <algorithm>

#include "firmware/pic24_texts.h"
#include "firmware/pic24_upgrade.h"

namespace vel {

using pic24text::hexBytes;

void Pic24Upgrade::readBlock(uint32_t bid) {
    sendRemoteCall(2, static_cast<uint16_t>(bid), 0);
}

// The call carries 16 bits of address, which covers the whole range of the image, PC 0 to 0xFFFF.
void Pic24Upgrade::readMemory(uint32_t pcAddress) {
    sendRemoteCall(3, static_cast<uint16_t>(pcAddress), 0);
}

void Pic24Upgrade::flashInfo(bool scan) {
    sendRemoteCall(4, scan ? 1 : 0, scan ? 1 : 0);
}

// Sends only the first request. Each reply then asks for the next block in onBlockRead(), so one
// request is under way at a time and a lost reply halts the run.
void Pic24Upgrade::readAllBlocks(uint32_t bid, uint64_t nowMs) {
    view_.activeLine(strf("Flash Read Auto BID: %u", unsigned(bid)));
    sequential_ = true;
    sequentialStartMs_ = nowMs;
    readBlock(bid);
}

bool Pic24Upgrade::handleRemoteReply(const ZNetPacket& p, uint64_t nowMs) {
    switch (p.cm2) {
    case 2:
        onBlockRead(p, nowMs);
        return true;
    case 3: {
        // Limits both the sum and the hex line to one block plus 16 bytes, whatever length the
        // packet gives.
        const int n = std::min(p.dataLength, int(Pic24Blocks::kBlockBytes) + 16);
        uint32_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += p.data[i];
        // Kept to 16 bits, so 0x12345 is shown as 0x2345.
        sum &= 0xFFFF;
        view_.activeLine(strf("<ACK> FLASH READ MEM: 0x%X SIZE:%u SUM:0x%X %u", unsigned(p.par1),
                              unsigned(p.sz), unsigned(sum), unsigned(sum)));
        view_.activeLine(hexBytes(p.data, n));
        return true;
    }
    case 4:
        view_.activeLine(strf("FLASH_SCAN_END BID:%u", unsigned(p.par1)));
        return true;
    default:
        return false;
    }
}

void Pic24Upgrade::onBlockRead(const ZNetPacket& p, uint64_t nowMs) {
    const uint32_t bid = p.par1;
    const uint32_t total = p.par2;
    // Compare no more than a block, and only against a copy that exists.
    const int n = std::min(p.dataLength, int(Pic24Blocks::kBlockBytes));
    // The block number comes from the packet, so it is checked against the number of copies before
    // it is used as an index. With no copy the byte comparison is skipped.
    const uint8_t* stored = bid < copies_.size() ? copies_[bid].data() : nullptr;
    std::string diff;
    for (int i = 0; stored && i < n; ++i)
        if (p.data[i] != stored[i])
            diff += strf("[%d]%X,%X ", i, p.data[i], stored[i]);
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum += p.data[i];
    sum &= 0xFFFF;
    // A block number outside the cache is compared with 0.
    const uint32_t cached = bid < kSumCacheSize ? sumCache_[bid] : 0;
    std::string line = diff.empty() ? std::string() : "*** ERROR *** " + diff;
    line += strf("<ACK> FLASH READ BID:%u of %u SIZE:%u SUM:0x%X %u", unsigned(bid),
                 unsigned(total), unsigned(p.sz), unsigned(sum), unsigned(sum));
    const bool sumDiffers = sum != cached;
    if (sumDiffers)
        line += strf(" VEL-SUM:0x%X", unsigned(cached));
    view_.activeLine(line);
    if (sumDiffers)
        view_.activeLine(strf("***** BID:%u ERROR *****  SUM:%u vs %u", unsigned(bid),
                              unsigned(sum), unsigned(cached)));
    view_.activeLine(hexBytes(p.data, n));
    if (sumDiffers && stored)
        view_.activeLine(hexBytes(stored, int(Pic24Blocks::kBlockBytes)));
    // A differing byte ends the automatic run at this block, so its error lines stay the last ones
    // shown.
    if (!diff.empty()) {
        sequential_ = false;
        return;
    }
    if (!sequential_)
        return;
    // Reading goes on until the reply for block total itself: with total 10, the reply for 9 asks
    // for 10 and the reply for 10 ends the run.
    if (bid < total && bid < Pic24Blocks::kMaxBlocks) {
        view_.flashBlockShown(bid + 1);
        readBlock(bid + 1);
        return;
    }
    sequential_ = false;
    // At least one second, or a run under 1000 ms would divide by zero. 300 blocks in 20 seconds
    // give an average of 15 per second.
    const uint64_t secs = std::max<uint64_t>(1, (nowMs - sequentialStartMs_) / 1000);
    view_.activeLine("****** SUCCESS OK ******");
    view_.activeLine(strf("Secconds:%u Average:%u", unsigned(secs), unsigned(total / secs)));
}

} // namespace vel
