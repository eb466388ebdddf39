/*
 * Rebuilds a radio's flash image from 64-byte frames and writes it out once no block of the
 * expected range is missing. Frames enter through onFrame, which stores them and asks for gaps,
 * while tick closes a silent stream and repeats overdue asks; both lead into sweep, which ends in
 * finish or giveUp. The image, its marks and the ask tables share one numbering: block b starts at
 * word b * 32 and byte b * 64. A logged text dump grows alongside as frames are stored.
 */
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

// An empty result means there is no log folder; callers test for it and report that the file can't
// be written.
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

// Only notes the start and sends the command. The tables are reset by begin when the first stream
// frame arrives, so until then the previous image stays readable.
void FlashDownload::request(uint16_t startWord) {
    requestedStartWord_ = startWord;
    requested_ = true;
    sender_.sendZNet(source_, kFlashRead, kStream, startWord, 0, nullptr, 0, true);
}

// ---- The stream --------------------------------------------------------------

void FlashDownload::begin(uint64_t nowMs) {
    // Bytes that never arrive stay zero, which is what the written file holds outside the range.
    image_.assign(kImageBytes, 0);
    present_.assign(kImageBytes, 0);
    asks_.assign(kBlocks, 0);
    askedAt_.assign(kBlocks, 0);
    // Rounded down to a whole block: 5130 becomes 5120, block 160. Without a request the start is
    // provisional, and onFrame takes it from the first frame.
    rangeStartWord_ = requested_ ? requestedStartWord_ - requestedStartWord_ % kBlockWords : 0;
    rangeEndWord_ = kImageBytes / 2;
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
    // This starts the dump afresh, and writeHexLines appends to it. A failure is only reported, as
    // the image does not depend on the text file.
    if (path.empty() || !platform::writeFileSafely(path, header, false, why))
        say("Can't write " + (path.empty() ? std::string(kTextName) : path) + " " + why);
    say("Start EMXX flash download...");
}

void FlashDownload::onFrame(const ZNetPacket& p, uint64_t nowMs) {
    // The top bit of cm1 is masked off, so 0xAC is accepted as well as 0x2C (44).
    if (p.eui != source_ || (p.cm1 & 0x7F) != kFlashRead || (p.cm2 != kStream && p.cm2 != kRetry))
        return;
    // An empty frame marks the end of the stream and counts only while receiving; a repeated one
    // during the sweep changes nothing.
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
    // Taken before the size check, so even a dropped frame shows that the radio is still sending
    // and holds off the idle close.
    lastFrameMs_ = nowMs;
    if (!fits(p))
        return;
    // With 5120 expected and 5216 received, blocks 5120, 5152 and 5184 are asked for. This must
    // run before expectedWord_ moves past the gap.
    if (p.cm2 == kStream && state_ == State::Receiving && p.par1 > expectedWord_)
        askGap(expectedWord_, p.par1, nowMs);
    store(p);
    say(strf("EMXX Flash download: 0x%x", unsigned(p.par1)));
    if (p.cm2 == kStream) {
        // The maximum keeps a repeated or late frame from moving the expectation back. The sum is
        // made in 32 bits because the last block, at 65504, gives 65536, which 16 bits would wrap
        // to 0.
        expectedWord_ = std::max<uint32_t>(expectedWord_, uint32_t(p.par1) + kBlockWords);
        return;
    }
    say(strf("Retry RCVD OK: 0x%x", unsigned(p.par1)));
    // An answer frees its place: the next missing block may be asked for.
    if (state_ == State::Sweeping)
        sweep(nowMs);
}

bool FlashDownload::fits(const ZNetPacket& p) {
    if (!p.holds(kBlockBytes) || p.sz < kBlockBytes) {
        ++dropped_;
        say(strf("EMXX flash download: frame @0x%x holds %d bytes, not %d: dropped",
                 unsigned(p.par1), p.dataLength, kBlockBytes));
        return false;
    }
    // The highest address that fits is 65504: 131008 + 64 is exactly 131072. Without this check
    // store would write past the image.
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
    // Marks are kept per byte, so a frame that straddles two blocks completes neither by itself;
    // blockPresent wants all 64 marks.
    std::memset(present_.data() + offset, 1, kBlockBytes);
    writeHexLines(p.par1, p.data);
}

void FlashDownload::writeHexLines(uint16_t word, const uint8_t* data) {
    std::string text;
    for (int line = 0; line < 4; ++line) {
        // Addresses are in words, so each line of 16 bytes adds 8. Lines are appended in order of
        // arrival, so blocks asked for again appear out of address order.
        text += strf("%-4.4x: ", unsigned(word + 8 * line));
        for (int i = 0; i < 16; ++i)
            text += strf("%-2.2x ", unsigned(data[line * 16 + i]));
        text += kLogEol;
    }
    appendLog({"Log", "EM250"}, kTextName, text);
}

void FlashDownload::askGap(uint32_t fromWord, uint32_t toWord, uint64_t nowMs) {
    int sent = 0;
    // Blocks that are skipped do not use up the round; only asks really sent count towards
    // kAsksAtOnce.
    for (uint32_t w = fromWord; w < toWord && sent < kAsksAtOnce; w += kBlockWords) {
        const int b = static_cast<int>(w / kBlockWords);
        if (b >= kBlocks || blockPresent(b) || waiting(b, nowMs) ||
            asks_[std::size_t(b)] >= kMaxAsks)
            continue;
        ask(w, nowMs);
        ++sent;
    }
    // Whatever did not fit into this round is asked for after the stream.
}

void FlashDownload::ask(uint32_t word, uint64_t nowMs) {
    const std::size_t b = word / kBlockWords;
    // Counted on sending; the sweep judges the count only after the wait of the latest ask has run
    // out.
    ++asks_[b];
    askedAt_[b] = nowMs;
    sender_.sendZNet(source_, kFlashRead, kRetry, static_cast<uint16_t>(word), kBlockBytes, nullptr,
                     0, true);
    say(strf("** RETRY ** Addr=0x%x", unsigned(word)));
}

bool FlashDownload::waiting(int block, uint64_t nowMs) const {
    const uint64_t at = askedAt_[std::size_t(block)];
    // An ask made at 10000 ms is waiting up to 11999 and overdue at 12000. 0 stands for never
    // asked.
    return at != 0 && nowMs - at < kAnswerWaitMs;
}

bool FlashDownload::blockPresent(int block) const {
    const auto* marks = present_.data() + std::size_t(block) * kBlockBytes;
    return std::all_of(marks, marks + kBlockBytes, [](uint8_t m) { return m != 0; });
}

int FlashDownload::missingBlocks() const {
    // Before the first download the range already spans the whole image but there are no marks to
    // read.
    if (present_.empty())
        return 0;
    int missing = 0;
    for (int b = firstBlock(); b < endBlock(); ++b)
        missing += blockPresent(b) ? 0 : 1;
    return missing;
}

// ---- The end -------------------------------------------------------------------

void FlashDownload::endOfStream(uint64_t nowMs, bool reported) {
    endReported_ = reported;
    if (!reported) {
        say("EMXX flash download: the radio did not report the end of the download");
    } else if (expectedWord_ < kImageBytes / 2) {
        // The radio's flash ends here: what lies above is not to be had.
        rangeEndWord_ = std::max(expectedWord_, rangeStartWord_);
        say(strf("EMXX flash download: the stream ended at 0x%x; the image holds 0x%x to 0x%x, "
                 "zero above",
                 unsigned(rangeEndWord_), unsigned(rangeStartWord_), unsigned(rangeEndWord_ - 1)));
    }
    state_ = State::Sweeping;
    // Asks made during the stream may have waited behind it: each gets its
    // whole answer time from now.
    for (int b = firstBlock(); b < endBlock(); ++b)
        if (askedAt_[std::size_t(b)] != 0 && !blockPresent(b))
            askedAt_[std::size_t(b)] = nowMs;
    const int missing = missingBlocks();
    if (missing != 0)
        say(strf("EMXX flash download: %d blocks missing, asking again", missing));
    sweep(nowMs);
}

void FlashDownload::sweep(uint64_t nowMs) {
    // The first pass counts the asks still open, so that the second sends only as many as there
    // are free places. Blocks are taken from the lowest address up.
    int open = 0;
    bool missing = false;
    for (int b = firstBlock(); b < endBlock(); ++b)
        if (!blockPresent(b)) {
            missing = true;
            open += waiting(b, nowMs) ? 1 : 0;
        }
    if (!missing) {
        finish();
        return;
    }
    for (int b = firstBlock(); b < endBlock() && open < kAsksAtOnce; ++b) {
        if (blockPresent(b) || waiting(b, nowMs))
            continue; // there, or its answer may still come
        // Reached only when the last ask is overdue: asks at 10, 12 and 14 s make the sweep at 16
        // s give up.
        if (asks_[std::size_t(b)] >= kMaxAsks) {
            giveUp(strf("0x%x asked for %d times without an answer", unsigned(b * kBlockWords),
                        kMaxAsks));
            // giveUp has set the state to Idle, so no further asks may go out for this download.
            return;
        }
        ask(uint32_t(b) * kBlockWords, nowMs);
        ++open;
    }
}

void FlashDownload::tick(uint64_t nowMs) {
    if (state_ == State::Receiving && nowMs - lastFrameMs_ >= kIdleCloseMs) {
        endOfStream(nowMs, false);
        // endOfStream has already swept, so a second sweep in this tick is not needed.
        return;
    }
    // Asks whose answer time has passed are asked again.
    if (state_ == State::Sweeping)
        sweep(nowMs);
}

void FlashDownload::finish() {
    // The download is over whether or not the write succeeds; lastWritten_, cleared by begin,
    // turns true only after a successful write.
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
    // Without a request pending, a later stream takes its start from its own first frame.
    requested_ = false;
    const int missing = missingBlocks();
    int first = firstBlock();
    // Finds the lowest missing block for the message; block 160 is reported as word address
    // 0x1400.
    while (first < endBlock() && blockPresent(first))
        ++first;
    say(strf("*** EMXX flash download incomplete: %d of %d blocks missing, first at 0x%x (",
             missing, endBlock() - firstBlock(), unsigned(first * kBlockWords)) +
        why + (endReported_ ? "" : "; the radio did not report the end") + "); " + kBinaryName +
        " not written ***");
}

} // namespace vel
