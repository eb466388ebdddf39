/*
 * Turns the clone page's text fields and buttons into ZNet commands for one target radio, and
 * prints replies and local files as text lines. setTarget comes before the reads, because each
 * command is sent to target_, which starts at 0. Answers return through flashReply, which passes
 * download frames on to download_ and prints plain word reads itself. The local listings work in
 * pairs: readEblFile fills ebl_ for calcEblBlocks, and readFlashFile fills flashFile_ for
 * printFlashMem.
 */
#include "consoles/clone_tools.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "firmware/crc16.h"

namespace vel {
namespace {

constexpr uint16_t kBootloadCommand = 82;
constexpr std::size_t kFlashLineBytes = 16;
constexpr std::size_t kListingBlock = 1024;

// The view is copied because strtoul needs a terminating NUL. Text without leading digits gives 0,
// and base 16 also accepts a 0x prefix. Callers narrow the result to 16 bits, so "10000" in
// hexadecimal becomes address 0.
unsigned long number(std::string_view text, int base) {
    const std::string s(text);
    return std::strtoul(s.c_str(), nullptr, base);
}

// What erased flash or the cleared download image holds.
bool blank(const uint8_t* p, std::size_t n) {
    // Both flags must survive on their own: FF FF 00 clears both and is not blank, although each
    // byte alone could be.
    bool ff = true;
    bool zero = true;
    for (std::size_t i = 0; i < n; ++i) {
        ff = ff && p[i] == 0xFF;
        zero = zero && p[i] == 0x00;
    }
    return ff || zero;
}

} // namespace

CloneTools::CloneTools(RemoteCommandSender& sender, Line line)
    : sender_(sender), line_(line), download_(sender, {line}) {}

void CloneTools::say(const std::string& text) const {
    if (line_)
        line_(text);
}

// The two are set together because a download frame must match target_ in flashReply and then the
// source in FlashDownload::onFrame.
void CloneTools::setTarget(uint64_t eui) {
    target_ = eui;
    download_.setSource(eui);
}

void CloneTools::read(std::string_view address, std::string_view size, bool blockMode) {
    if (blockMode) {
        // Block mode reads the address field as decimal and ignores the size: "10" is block 10
        // here but word 0x10 below.
        const auto b = static_cast<uint16_t>(number(address, 10));
        say(strf("Flash read block %u", unsigned(b)));
        sender_.sendZNet(target_, kFlashRead, kReadBlock, b, 0, nullptr, 0, true);
        return;
    }
    const auto a = static_cast<uint16_t>(number(address, 16));
    const auto n = static_cast<uint16_t>(number(size, 10));
    say(strf("Flash Read %u bytes @ 0x%x", unsigned(n), unsigned(a)));
    sender_.sendZNet(target_, kFlashRead, kReadWords, a, n, nullptr, 0, true);
}

std::string CloneTools::step(std::string_view address, std::string_view stepAddress,
                             std::string_view size, bool blockMode) {
    if (blockMode) {
        // "41" sends and returns block 42. The cast wraps 65535 to 0, and an empty field counts as
        // 0 and so steps to block 1.
        const auto b = static_cast<uint16_t>(number(address, 10) + 1);
        say(strf("Flash read block %u", unsigned(b)));
        sender_.sendZNet(target_, kFlashRead, kReadBlock, b, 0, nullptr, 0, true);
        return std::to_string(b);
    }
    const auto a = static_cast<uint16_t>(number(stepAddress, 16));
    const auto n = static_cast<uint16_t>(number(size, 10));
    say(strf("Flash Read %u bytes @ 0x%x", unsigned(n), unsigned(a)));
    sender_.sendZNet(target_, kFlashRead, kReadWords, a, n, nullptr, 0, true);
    // Empty tells the caller to leave the address field alone, since only stepAddress was used.
    return {};
}

void CloneTools::printHeader() {
    say("Print header");
    sender_.sendZNet(target_, kFlashRead, kPrintHeader, 0, 0, nullptr, 0, true);
}

void CloneTools::bootloadNew() {
    say("Unicast EMxxx Bootload");
    sender_.radioPacket(target_, RemoteCommandSender::kRadioCommand, kBootloadCommand, nullptr, 0);
}

void CloneTools::cloneStop() {
    say("Clone stop");
}

void CloneTools::eblDebugSwitch(int code, bool on) {
    static const char* const kNames[] = {"N/C",      "Hex-Dump", "Seconds",
                                         "Ack-Show", "Start",    "Wait-Target"};
    // Codes start at 1 while the table starts at 0, so code 1 is "N/C" and code 6 "Wait-Target"; 0
    // and 7 are ignored without a message or a packet.
    if (code < 1 || code > int(std::size(kNames)))
        return;
    say(strf("EBL DEBUG %s=%d", kNames[code - 1], on ? 1 : 0));
    sender_.sendZNet(target_, kEblDebug, static_cast<uint8_t>(code), on ? 1 : 0, 0, nullptr, 0,
                     true);
}

// ---- Replies ---------------------------------------------------------------------

void CloneTools::flashReply(const ZNetPacket& p, uint64_t nowMs) {
    if (p.eui != target_)
        return;
    // The download does its own printing and storing, so its frames must not reach the listing
    // below.
    if (p.cm2 == FlashDownload::kStream || p.cm2 == FlashDownload::kRetry) {
        download_.onFrame(p, nowMs);
        return;
    }
    if (p.cm2 != kReadWords)
        return;
    say(strf("EMXX Flash Read 0x%x", unsigned(p.par1)));
    // Only the lines the frame really holds.
    for (int line = 0; line < 4 && p.holds((line + 1) * 16); ++line) {
        // par1 counts 16-bit words, so a line of 16 bytes moves the address by 8: a reply at 0x400
        // lists 0x400, 0x408, 0x410 and 0x418.
        std::string text = strf("[%-4.4x] ", unsigned(p.par1 + 8 * line));
        for (int i = 0; i < 16; ++i)
            text += strf("%-2.2x ", unsigned(p.byte(line * 16 + i)));
        say(text);
    }
}

// ---- Local listings ----------------------------------------------------------------

void CloneTools::readEblFile(const std::string& path) {
    if (ebl_.load(
            path, [this](std::string_view t) { say(std::string(t)); }, 0) != EBL_FileBlock::kLoaded)
        return;
    say(strf("EBL file %s: %zu bytes, CRC16 %04X", path.c_str(), ebl_.size,
             unsigned(crc16Xmodem(ebl_.data.data(), ebl_.size))));
}

void CloneTools::calcEblBlocks() {
    if (!ebl_.loaded) {
        say("EBL calc blocks: no EBL file read");
        return;
    }
    // The last block takes what the full blocks before it leave. With 128-byte blocks, 300 bytes
    // in 3 blocks would leave 300 - 256 = 44 bytes and 84 of zero fill.
    const std::size_t last = ebl_.size - std::size_t(ebl_.blockCount - 1) * ebl_.kBlockSize;
    say(strf("EBL size=%zu  block=%u  blocks=%u  last block=%zu bytes + %zu zero", ebl_.size,
             unsigned(ebl_.kBlockSize), unsigned(ebl_.blockCount), last,
             std::size_t(ebl_.kBlockSize) - last));
    // One line per 1 KiB. Blocks count from 1, so 128-byte blocks would list 1, 9, 17 at 0x00000,
    // 0x00400, 0x00800. A block size above kListingBlock would make the step 0 and the loop
    // endless.
    for (uint32_t b = 1; b <= ebl_.blockCount; b += kListingBlock / ebl_.kBlockSize)
        say(strf("  block %4u @0x%05zx", unsigned(b), std::size_t(b - 1) * ebl_.kBlockSize));
}

void CloneTools::readFlashFile(const std::string& path) {
    // Cleared first, so that after a failed read printFlashMem reports no file instead of listing
    // the previous one.
    flashFile_.clear();
    flashPath_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        say("Flash file " + path + ": not found");
        return;
    }
    flashFile_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // printFlashMem walks in 1 KiB pieces without checking for a short last one, which holds
    // because 131072 is exactly 128 pieces.
    if (flashFile_.size() != FlashDownload::kImageBytes) {
        say(strf("Flash file %s: %zu bytes, not a %zu-byte image", path.c_str(), flashFile_.size(),
                 FlashDownload::kImageBytes));
        flashFile_.clear();
        return;
    }
    say(strf("Flash file %s: %zu bytes", path.c_str(), flashFile_.size()));
}

void CloneTools::printFlashMem() {
    if (flashFile_.empty()) {
        say("Print Flash Mem: no flash file read");
        return;
    }
    // Segments of 1 KiB pieces that hold something other than blank flash.
    std::size_t at = 0;
    int segments = 0;
    while (at < flashFile_.size()) {
        if (blank(flashFile_.data() + at, kListingBlock)) {
            at += kListingBlock;
            continue;
        }
        // The segment grows until a blank piece or the end of the image. If only the piece at
        // 0x1400 is filled, at stops at 0x1800 and the line reads 0x01400 - 0x017ff, 1024 bytes.
        const std::size_t from = at;
        while (at < flashFile_.size() && !blank(flashFile_.data() + at, kListingBlock))
            at += kListingBlock;
        ++segments;
        say(strf("Segment %d: 0x%05zx - 0x%05zx (%zu bytes) CRC16 %04X", segments, from, at - 1,
                 at - from, unsigned(crc16Xmodem(flashFile_.data() + from, at - from))));
        // Just the first 16 bytes are shown, enough to recognise a segment; the CRC covers all of
        // it.
        const uint8_t* p = flashFile_.data() + from;
        std::string text = strf("  %05zx: ", from);
        for (std::size_t i = 0; i < kFlashLineBytes; ++i)
            text += strf("%02x ", unsigned(p[i]));
        say(text);
    }
    say(strf("Flash segments: %d", segments));
}

} // namespace vel
