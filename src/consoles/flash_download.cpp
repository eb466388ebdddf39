#include "consoles/flash_download.h"

#include <algorithm>
#include <cstring>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "platform/safe_open.h"

namespace vel {
namespace {

constexpr const char* kTextName = "EM250-DOW.TXT";
constexpr const char* kBinaryName = "EM250-DOW.BIN";

std::string inFolder(const char* name) {
    const std::string folder = logFolder({"Log", "EM250"});
    return folder.empty() ? std::string() : folder + "/" + name;
}

} // namespace

FlashDownload::FlashDownload(ZNetSender& sender, Events events)
    : sender_(sender), events_(std::move(events)) {}

std::string FlashDownload::textPath() {
    return inFolder(kTextName);
}

std::string FlashDownload::binaryPath() {
    return inFolder(kBinaryName);
}

void FlashDownload::say(const std::string& text) {
    if (events_.line)
        events_.line(text);
}

void FlashDownload::request(uint16_t startWord) {
    requestedStartWord_ = startWord;
    requested_ = true;
    sender_.sendZNet(source_, kFlashRead, kStream, startWord, 0, nullptr, 0, true);
}

// ---- The stream --------------------------------------------------------------

void FlashDownload::begin(uint64_t nowMs) {
    image_.assign(kImageBytes, 0);
    present_.assign(kImageBytes, 0);
    asks_.assign(kBlocks, 0);
    rangeStartWord_ = requested_ ? requestedStartWord_ - requestedStartWord_ % kBlockWords : 0;
    expectedWord_ = rangeStartWord_;
    haveExpected_ = requested_;
    endReported_ = false;
    lastWritten_ = false;
    lastFrameMs_ = nowMs;
    state_ = State::Receiving;
    const std::string path = textPath();
    std::string why;
    const std::string header =
        "VEL EMXX EBL HEX DUMP  " + dateTimeStamp(dayFirstDates()) + std::string(kLogEol);
    if (path.empty() || !platform::writeFileSafely(path, header, false, why))
        say("Can't write " + (path.empty() ? std::string(kTextName) : path) + " " + why);
    say("Start EMXX flash download...");
}

void FlashDownload::onFrame(const ZNetPacket& p, uint64_t nowMs) {
    if (p.eui != source_ || (p.cm1 & 0x7F) != kFlashRead || (p.cm2 != kStream && p.cm2 != kRetry))
        return;
    if (p.sz == 0) {
        if (state_ == State::Receiving)
            endOfStream(nowMs, true);
        return;
    }
    if (state_ == State::Idle) {
        // An answer to an ask of a download that has ended starts nothing.
        if (p.cm2 == kRetry)
            return;
        begin(nowMs);
        if (!haveExpected_) {
            rangeStartWord_ = p.par1 - p.par1 % kBlockWords;
            expectedWord_ = rangeStartWord_;
            haveExpected_ = true;
        }
    }
    lastFrameMs_ = nowMs;
    if (!fits(p))
        return;
    if (p.cm2 == kStream && p.par1 > expectedWord_)
        askGap(expectedWord_, p.par1);
    store(p);
    say(strf("EMXX Flash download: 0x%x", unsigned(p.par1)));
    if (p.cm2 == kStream) {
        expectedWord_ = std::max<uint32_t>(expectedWord_, uint32_t(p.par1) + kBlockWords);
        return;
    }
    say(strf("Retry RCVD OK: 0x%x", unsigned(p.par1)));
    if (state_ == State::Sweeping) {
        sweepMs_ = nowMs;
        if (--sweepOutstanding_ <= 0)
            sweep(nowMs);
    }
}

bool FlashDownload::fits(const ZNetPacket& p) {
    if (!p.holds(kBlockBytes) || p.sz < kBlockBytes) {
        ++dropped_;
        say(strf("EMXX flash download: frame @0x%x holds %d bytes, not %d: dropped",
                 unsigned(p.par1), p.dataLength, kBlockBytes));
        return false;
    }
    if (std::size_t(p.par1) * 2 + kBlockBytes > kImageBytes) {
        ++dropped_;
        say(strf("EMXX flash download: 0x%x lies past the 128k image: dropped", unsigned(p.par1)));
        return false;
    }
    return true;
}

void FlashDownload::store(const ZNetPacket& p) {
    const std::size_t offset = std::size_t(p.par1) * 2;
    std::memcpy(image_.data() + offset, p.data, kBlockBytes);
    std::memset(present_.data() + offset, 1, kBlockBytes);
    writeHexLines(p.par1, p.data);
}

void FlashDownload::writeHexLines(uint16_t word, const uint8_t* data) {
    std::string text;
    for (int line = 0; line < 4; ++line) {
        text += strf("%-4.4x: ", unsigned(word + 8 * line));
        for (int i = 0; i < 16; ++i)
            text += strf("%-2.2x ", unsigned(data[line * 16 + i]));
        text += kLogEol;
    }
    appendLog({"Log", "EM250"}, kTextName, text);
}

void FlashDownload::askGap(uint32_t fromWord, uint32_t toWord) {
    int sent = 0;
    for (uint32_t w = fromWord; w < toWord && sent < kAsksAtOnce; w += kBlockWords) {
        const int b = static_cast<int>(w / kBlockWords);
        if (b >= kBlocks || blockPresent(b) || asks_[std::size_t(b)] >= kMaxAsks)
            continue;
        ask(w);
        ++sent;
    }
    // Whatever did not fit into this round is asked for after the stream.
}

void FlashDownload::ask(uint32_t word) {
    ++asks_[word / kBlockWords];
    sender_.sendZNet(source_, kFlashRead, kRetry, static_cast<uint16_t>(word), kBlockBytes, nullptr,
                     0, true);
    say(strf("** RETRY ** Addr=0x%x", unsigned(word)));
}

bool FlashDownload::blockPresent(int block) const {
    const auto* marks = present_.data() + std::size_t(block) * kBlockBytes;
    return std::all_of(marks, marks + kBlockBytes, [](uint8_t m) { return m != 0; });
}

int FlashDownload::missingBlocks() const {
    if (present_.empty())
        return 0;
    int missing = 0;
    for (int b = firstBlock(); b < kBlocks; ++b)
        missing += blockPresent(b) ? 0 : 1;
    return missing;
}

// ---- The end -------------------------------------------------------------------

void FlashDownload::endOfStream(uint64_t nowMs, bool reported) {
    endReported_ = reported;
    if (!reported)
        say("EMXX flash download: the radio did not report the end of the download");
    state_ = State::Sweeping;
    const int missing = missingBlocks();
    if (missing != 0)
        say(strf("EMXX flash download: %d blocks missing, asking again", missing));
    sweep(nowMs);
}

void FlashDownload::sweep(uint64_t nowMs) {
    sweepMs_ = nowMs;
    sweepOutstanding_ = 0;
    for (int b = firstBlock(); b < kBlocks && sweepOutstanding_ < kAsksAtOnce; ++b) {
        if (blockPresent(b))
            continue;
        if (asks_[std::size_t(b)] >= kMaxAsks) {
            giveUp(strf("0x%x asked for %d times", unsigned(b * kBlockWords), kMaxAsks));
            return;
        }
        ask(uint32_t(b) * kBlockWords);
        ++sweepOutstanding_;
    }
    if (sweepOutstanding_ == 0)
        finish();
}

void FlashDownload::tick(uint64_t nowMs) {
    if (state_ == State::Receiving && nowMs - lastFrameMs_ >= kIdleCloseMs) {
        endOfStream(nowMs, false);
        return;
    }
    // Asks left unanswered are asked again; a block asked kMaxAsks times
    // ends the download, so a radio that has gone quiet ends it too.
    if (state_ == State::Sweeping && nowMs - sweepMs_ >= kSweepWaitMs)
        sweep(nowMs);
}

void FlashDownload::finish() {
    state_ = State::Idle;
    requested_ = false;
    say("EMXX flash download (100%) finished");
    const std::string path = binaryPath();
    std::string why;
    const std::string_view bytes(reinterpret_cast<const char*>(image_.data()), image_.size());
    if (path.empty() || !platform::writeFileSafely(path, bytes, false, why)) {
        say("Can't write " + (path.empty() ? std::string(kBinaryName) : path) + " " + why);
        return;
    }
    lastWritten_ = true;
    say(strf("Write %zu to:", image_.size()) + path);
}

void FlashDownload::giveUp(const std::string& why) {
    state_ = State::Idle;
    requested_ = false;
    const int missing = missingBlocks();
    int first = firstBlock();
    while (first < kBlocks && blockPresent(first))
        ++first;
    say(strf("*** EMXX flash download incomplete: %d of %d blocks missing, first at 0x%x (",
             missing, kBlocks - firstBlock(), unsigned(first * kBlockWords)) +
        why + "); " + kBinaryName + " not written ***");
}

} // namespace vel
