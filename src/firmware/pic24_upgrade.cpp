/*
 * Drives an over-the-air PIC24 upgrade as a stage machine fed by button calls, a poll for
 * time-outs and a one-second tick. startTransfer compiles and checks the hex file, resets the
 * transfer counters and sends the first block unless stepping. sendNextBlock sends the block at a_
 * and moves a_ on, so a resend is a_ set back before the same call. finishTransfer sends the image
 * checksum for the verify, and checkTimeouts resends or fails what stays unanswered. Texts go to
 * the view and, through StoryLog, to a file that opens again by itself after a close.
 */
#include "firmware/pic24_upgrade.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "firmware/pic24_texts.h"
#include "platform/paths.h"

namespace vel {

using pic24text::hexBytes;
using pic24text::stamp;

namespace {

// Lines written to an ostream go to one of the view's memos.
class MemoStream : private std::streambuf, public std::ostream {
  public:
    // The streambuf base is listed before ostream, so it is already constructed when ostream
    // receives the pointer to it.
    explicit MemoStream(Pic24View& view) : std::ostream(this), view_(view) {}
    // Text after the last newline has not reached the memo yet; it is handed over here or it would
    // be lost.
    ~MemoStream() override {
        if (!line_.empty())
            view_.pic24Line(line_);
    }

  private:
    // No buffer is set up, so characters written to the stream arrive here one at a time. A
    // newline passes the line on even when it is empty, which keeps blank lines in the memo.
    std::streambuf::int_type overflow(std::streambuf::int_type c) override {
        if (c == '\n') {
            view_.pic24Line(line_);
            line_.clear();
        } else if (c != std::streambuf::traits_type::eof()) {
            line_.push_back(static_cast<char>(c));
        }
        return c;
    }
    Pic24View& view_;
    std::string line_;
};

} // namespace

// "Bootload.log": opened on first use, flushed once a second, closed after
// a few idle seconds or when the transfer stops.
class Pic24Upgrade::StoryLog {
  public:
    ~StoryLog() { close(); }
    // When the folder or the file cannot be had, the line is dropped; file_ stays null, so the
    // next write tries again.
    void write(std::string_view text) {
        if (!file_) {
            const std::string folder = logFolder({"Log", "Pic24"});
            if (folder.empty())
                return;
            // Append mode keeps earlier stories, and binary mode leaves kLogEol as it is.
            file_ = std::fopen(platform::joinPath(folder, "Bootload.log").c_str(), "ab");
            if (!file_)
                return;
        }
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fwrite(kLogEol.data(), 1, kLogEol.size(), file_);
        idle_ = 0;
    }
    // Expects one call a second. A write sets idle_ back to 0, so with kLogIdleSeconds at 6 the
    // sixth tick in a row without a write closes the file.
    void tick() {
        if (!file_)
            return;
        std::fflush(file_);
        if (++idle_ >= kLogIdleSeconds)
            close();
    }
    // May be called when nothing is open. The null file_ is what makes the next write open the
    // file again.
    void close() {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        idle_ = 0;
    }
    bool open() const { return file_ != nullptr; }

  private:
    std::FILE* file_ = nullptr;
    int idle_ = 0;
};

// The sender and the view are kept as references, so both must outlive the engine.
Pic24Upgrade::Pic24Upgrade(ZNetSender& sender, Pic24View& view)
    : sender_(sender), view_(view), log_(std::make_unique<StoryLog>()) {}

// Defined after StoryLog because unique_ptr needs the complete type to delete it, and the header
// only declares it.
Pic24Upgrade::~Pic24Upgrade() = default;

// ---- Output ------------------------------------------------------------------

void Pic24Upgrade::memos(std::string_view text) {
    view_.memosLine(text);
}

void Pic24Upgrade::story(std::string_view text) {
    memos(text);
    log_->write(text);
}

void Pic24Upgrade::logOnly(std::string_view text) {
    log_->write(text);
}

void Pic24Upgrade::closeStory() {
    log_->close();
}

std::string Pic24Upgrade::testText() const {
    return settings.continuous ? strf(" (Test# %u) ", unsigned(cycle_)) : std::string();
}

// Block 50 of 200 gives 25. The product is taken in 64 bits so that b_ * 100 cannot overflow, and
// a zero block or total gives 0 instead of a division by zero.
int Pic24Upgrade::percent() const {
    if (b_ == 0 || t_ == 0)
        return 0;
    return static_cast<int>(std::min<uint64_t>(100, uint64_t(b_) * 100 / t_));
}

// A time before startMs_ counts as 0 seconds instead of wrapping. 125000 ms into a transfer at
// half way this reads "2m 5s 50%".
std::string Pic24Upgrade::elapsedText(uint64_t nowMs) const {
    const uint64_t secs = nowMs >= startMs_ ? (nowMs - startMs_) / 1000 : 0;
    return strf("%dm %ds %.0f%c", int(secs / 60), int(secs % 60), double(percent()), '%');
}

// Depends on the stage: callers that end a transfer must change stage_ first, or the bar stays up.
// progressShown_ makes the first call of a transfer show the bar at zero before the real value.
void Pic24Upgrade::updateProgress(uint64_t nowMs) {
    if (!transferring()) {
        view_.progress(false, 0, "0:0 ");
        progressShown_ = false;
        return;
    }
    if (!progressShown_) {
        view_.progress(true, 0, "0:0 ");
        progressShown_ = true;
    }
    view_.progress(true, percent(), elapsedText(nowMs));
}

void Pic24Upgrade::logBid(std::string_view text) {
    std::string line(text);
    line += kLogEol;
    appendLog({"Log", "Pic24"}, "Pic24-BID.log", line);
}

// ---- Sending -----------------------------------------------------------------

void Pic24Upgrade::send(uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2, const uint8_t* data,
                        int length) {
    sender_.sendZNet(target_, cm1, cm2, par1, par2, data, length, settings.unicast);
}

// Goes out unicast whatever settings.unicast says, unlike send().
void Pic24Upgrade::sendUnicast(uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2) {
    sender_.sendZNet(target_, cm1, cm2, par1, par2, nullptr, 0, true);
}

void Pic24Upgrade::sendRemoteCall(uint8_t call, uint16_t par1, uint16_t par2) {
    sender_.sendZNet(target_, znet::kRemoteCall, call, par1, par2, nullptr, 0, false);
}

// With stopAt99 the transfer is held just short of its end: for 200 blocks this is true from block
// 198. Once stopCount_ has been raised it stays true until the next startTransfer, even if b_
// moves back.
bool Pic24Upgrade::stopCondition() const {
    return settings.stopAt99 && (b_ + 2 >= t_ || stopCount_ != 0);
}

// Nothing is sent outside a transfer, from the rounded end e_ on, or below kStartPc. b_ is worked
// out from the address, so callers choose a block by setting a_ alone.
void Pic24Upgrade::sendNextBlock(uint64_t nowMs) {
    // The block at A, whether it is the next one or one sent again.
    if (!transferring() || a_ >= e_ || a_ < Pic24Blocks::kStartPc)
        return;
    const uint32_t start = a_;
    const auto bytes = pic24BlockBytes(hex_.image(), start);
    b_ = Pic24Blocks::blockOf(start);
    a_ += Pic24Blocks::kPcPerBlock;
    uint16_t sum;
    // A block number below kSumCacheSize is summed once per transfer: a resend finds the stored
    // value and adds nothing to runningSum_.
    if (b_ < kSumCacheSize && sumKnown_[b_]) {
        sum = sumCache_[b_];
    } else {
        sum = pic24BlockSum(bytes);
        if (b_ < kSumCacheSize) {
            sumCache_[b_] = sum;
            sumKnown_[b_] = true;
        }
        runningSum_ += sum;
    }
    lastSendMs_ = nowMs;
    // Position within a group of four, counted 1 to 4: block 5 gives 1 and block 8 gives 4.
    lastSub_ = b_ % 4 == 0 ? 4 : b_ % 4;
    send(znet::kPic24BootloadData, settings.turbo1 ? 1 : 0, static_cast<uint16_t>(b_),
         static_cast<uint16_t>(t_), bytes.data(), static_cast<int>(bytes.size()));
    l_ = b_;
    highestSent_ = std::max(highestSent_, b_);
    ++blocksSent_;

    const std::string text = strf("OTA Block=%03u 0x%X Chk=%04X %X ", unsigned(b_), unsigned(start),
                                  unsigned(sum), unsigned(runningSum_)) +
                             elapsedText(nowMs) + testText();
    memos(text);
    // With 200 blocks the file gets blocks 1, 50, 100, 150 and 200 unless logDetails asks for all.
    // Under four blocks quarter is 0, and the test keeps it out of the modulo.
    const uint32_t quarter = t_ / 4;
    if (settings.logDetails || b_ == 1 || (quarter != 0 && b_ % quarter == 0))
        log_->write(text);

    // highestStored_ lets a block in on its first send only, so a resend neither writes a second
    // entry nor replaces the copy.
    if (settings.logHex && b_ > highestStored_ && b_ < copies_.size()) {
        highestStored_ = b_;
        copies_[b_] = bytes;
        logBid(strf("BID: %u of %u  ADDR:%X  SZ:%u SUM1=0x%X %u SUM2=0x%X %u", unsigned(b_),
                    unsigned(t_), unsigned(start), unsigned(bytes.size()), unsigned(sum),
                    unsigned(sum), unsigned(runningSum_), unsigned(runningSum_)));
        logBid(hexBytes(bytes.data(), static_cast<int>(bytes.size())));
    }
}

// ---- Buttons -----------------------------------------------------------------

void Pic24Upgrade::startBootloader(uint64_t nowMs) {
    // Built once because the same lines go to the story and, with logHex, to the block log.
    const std::string lines[] = {
        "",
        "P24 Bootloader started..: " + stamp() + " " + testText(),
        strf("P24 Serial number.......: %u", unsigned(uint32_t(target_))),
        "P24 MAC Address.........: MAC: 0x" + euiHex(target_),
    };
    for (const auto& l : lines)
        story(l);
    send(znet::kPic24BootloadStart, 0, 0, 0);
    stage_ = Stage::Starting;
    stageMs_ = nowMs;
    outcome_ = Outcome::None;
    failure_.clear();
    bootRound_ = false;
    verifyConfirmed_ = false;
    if (settings.logHex) {
        // Opening with trunc and dropping the stream at once empties the old block log before
        // logBid appends to it.
        const std::string folder = logFolder({"Log", "Pic24"});
        if (!folder.empty())
            std::ofstream(platform::joinPath(folder, "Pic24-BID.log"),
                          std::ios::binary | std::ios::trunc);
        for (const auto& l : lines)
            logBid(l);
        logBid(strf("P24 Start Address.......: 0x%X", unsigned(hex_.image().beg)));
        logBid(strf("P24 Final Address.......: 0x%X", unsigned(hex_.image().end)));
        logBid(strf("P24 Total OTA Blocks....: %u", unsigned(t_)));
        logBid("");
    }
}

// The stop command goes out in any stage, but the state is reset only from Transferring on;
// Starting and Erasing are left as they are. The outcome is the caller's to set.
void Pic24Upgrade::stopOta(uint64_t nowMs) {
    story("OTA transfer stop " + stamp());
    story("");
    send(znet::kPic24BootloadStop, 0, 0, 0);
    if (transferring() || stage_ == Stage::Verifying || stage_ == Stage::Booting) {
        stage_ = Stage::Idle;
        stepMode_ = false;
        updateProgress(nowMs);
        log_->close();
    }
}

// Sends nothing to the inverter, so a caller that must halt the bootloader calls stopOta first.
// The story line comes before the move, which may leave text empty.
void Pic24Upgrade::fail(std::string text, uint64_t nowMs) {
    story(text);
    failure_ = std::move(text);
    outcome_ = Outcome::Failed;
    stage_ = Stage::Idle;
    stepMode_ = false;
    updateProgress(nowMs);
    log_->close();
}

void Pic24Upgrade::stopTransfer(uint64_t nowMs) {
    // Read before stopOta, which sets the stage to Idle. A stop with nothing under way thus keeps
    // the last outcome.
    const bool wasBusy = busy();
    stopOta(nowMs);
    if (wasBusy) {
        outcome_ = Outcome::Failed;
        failure_ = "OTA transfer stop";
    }
}

// The stop command goes out twice, here and again in stopOta. The last line also ends Starting and
// Erasing, which stopOta does not touch.
void Pic24Upgrade::stopBootloader(uint64_t nowMs) {
    view_.pic24Line(stamp() + "[Pic24 Bootloader mode stop].");
    send(znet::kPic24BootloadStop, 0, 0, 0);
    stopTransfer(nowMs);
    stage_ = Stage::Idle;
}

void Pic24Upgrade::erase(uint64_t nowMs) {
    send(znet::kPic24EraseFlash, 0, 0, 0);
    stage_ = Stage::Erasing;
    stageMs_ = nowMs;
}

// The image is checked in full before any transfer state is reset, so a refused file ends in
// fail() with no block sent.
bool Pic24Upgrade::startTransfer(uint64_t nowMs) {
    int compiled;
    {
        // The inner scope destroys the stream right after the compile, so its unfinished last line
        // reaches the memo ahead of the error lines below.
        MemoStream messages(view_);
        compiled = hex_.compile(firmwarePath_, &messages, settings.logHex);
    }
    // The details go to the bootloader memo alone; fail() then puts the short reason in the story
    // and the log.
    const auto fatal = [&](std::initializer_list<std::string> lines) {
        for (const auto& l : lines)
            view_.pic24Line(l);
        fail("Firmware file fatal error", nowMs);
        return false;
    };
    if (compiled != 0)
        return fatal({});
    Pic24MemBuf& image = hex_.image();
    if (image.beg != Pic24Blocks::kStartPc)
        return fatal({"Firmware [" + firmwarePath_ + "]", "",
                      strf("Start address:%X", unsigned(image.beg)),
                      "**** Fatal Error **** Start address not 0x1000",
                      "Hex file start address must be 0x1000", ""});
    // A record that could not be read leaves a hole the verify would not see.
    if (hex_.badRecords() != 0)
        return fatal({"Firmware [" + firmwarePath_ + "]", "",
                      strf("**** Fatal Error **** %u bad records in the hex file",
                           unsigned(hex_.badRecords())),
                      "The image would have holes: it is not sent.", ""});
    const Pic24Plan plan = pic24Plan(image);
    if (plan.totalBlocks == 0)
        return fatal({"Firmware [" + firmwarePath_ + "]", "",
                      "**** Fatal Error **** The image holds no blocks", ""});

    // Must be set before sendNextBlock, which does nothing in another stage.
    stage_ = Stage::Transferring;
    outcome_ = Outcome::None;
    failure_.clear();
    startMs_ = nowMs;
    // b_ and a_ both name the first block, so a debug step of 0 or back has a valid block before
    // one was sent.
    b_ = 1;
    a_ = h_ = Pic24Blocks::kStartPc;
    u_ = l_ = r_ = 0;
    acked_ = highestSent_ = highestStored_ = 0;
    stopCount_ = 0;
    bootOk_ = 0;
    bootRound_ = false;
    verifyConfirmed_ = false;
    runningSum_ = 0;
    blocksSent_ = 0;
    // The stored sums belong to the previous image and would give wrong check values for this one.
    std::fill(sumKnown_.begin(), sumKnown_.end(), false);
    std::fill(sumCache_.begin(), sumCache_.end(), uint16_t(0));
    for (auto& c : copies_)
        c.fill(0);
    // Prints the end as compiled, so it has to run before image.end is replaced by the rounded
    // end.
    if (settings.consoleDebug)
        memos(strf("P24 addrH = %x %u %x", unsigned(image.end), unsigned(image.end / 128 + 1),
                   unsigned(plan.roundedEnd)));
    e_ = plan.roundedEnd;
    image.end = e_;
    t_ = plan.totalBlocks;
    checksum_ = plan.checksum;
    story(strf("P24 Firmware Checksum...: 0x%X", unsigned(checksum_)));
    story(strf("P24 Start Address.......: 0x%X", unsigned(Pic24Blocks::kStartPc)));
    story(strf("P24 Final Address.......: 0x%X", unsigned(e_)));
    story(strf("P24 Total OTA Blocks....: %u", unsigned(t_)));
    progressShown_ = false;
    // In step mode the first block waits for debugStep.
    if (!stepMode_)
        sendNextBlock(nowMs);
    updateProgress(nowMs);
    return true;
}

void Pic24Upgrade::finishTransfer(uint64_t nowMs) {
    if (b_ < t_)
        story(strf("Finish Warning Block=%x Total=%u", unsigned(b_), unsigned(t_)));
    story("P24 Bootloader stopped..: OK " + elapsedText(nowMs));
    bootOk_ = 0;
    // The 32-bit checksum travels as low half, then high half: 0x12345678 goes out as 0x5678 and
    // 0x1234.
    send(znet::kPic24Verify, 0, static_cast<uint16_t>(checksum_ & 0xFFFF),
         static_cast<uint16_t>(checksum_ >> 16));
    ++verifySent_;
    verifyTries_ = 0;
    verifyConfirmed_ = false;
    bootRound_ = true;
    // While the stage is still Transferring this draws the last percentage; the second call, after
    // the stage change, takes the bar down.
    updateProgress(nowMs);
    stage_ = Stage::Verifying;
    stageMs_ = nowMs;
    stepMode_ = false;
    updateProgress(nowMs);
}

// Acts only in the two modes that can hold a transfer open, stopAt99 and stepping.
void Pic24Upgrade::finish(uint64_t nowMs) {
    if (transferring() && (settings.stopAt99 || stepMode_))
        finishTransfer(nowMs);
}

void Pic24Upgrade::debugStep(int step, uint64_t nowMs) {
    view_.activeLine(strf("Debug Step %d", step));
    // Without stopAt99 the first press just starts a transfer in step mode; its step value is not
    // used and no block goes out.
    if (!stepMode_ && !settings.stopAt99) {
        stepMode_ = true;
        startTransfer(nowMs);
        return;
    }
    if (step == 1) {
        sendNextBlock(nowMs);
    } else if (step == 0) {
        a_ = Pic24Blocks::blockStart(b_);
        sendNextBlock(nowMs);
    } else {
        // Never below block 1: below it lies the bootloader.
        const uint32_t back = b_ > 4 ? b_ - 4 : 1;
        view_.activeLine(strf("Debug Step (Backwards) %u", unsigned(back)));
        // Both are put back after the send, so a step back repeats one old block and the next +1
        // goes on from where it was. From block 10 it sends block 6.
        const uint32_t keepA = a_;
        const uint32_t keepB = b_;
        a_ = Pic24Blocks::blockStart(back);
        sendNextBlock(nowMs);
        a_ = keepA;
        b_ = keepB;
    }
}

// ---- Time --------------------------------------------------------------------

void Pic24Upgrade::checkTimeouts(uint64_t nowMs) {
    switch (stage_) {
    case Stage::Transferring: {
        // Runs until the last block is acknowledged, so a lost final
        // acknowledgement sends the last block again instead of hanging.
        if (acked_ >= t_)
            return;
        const uint64_t limitMs = settings.unicast ? kUnicastAckTimeoutMs : kAckTimeoutMs;
        // The difference is unsigned, so nowMs must not run behind the time of the last send.
        if (nowMs - lastSendMs_ < limitMs)
            return;
        // A held transfer is waiting for finish(), so the time-out is counted instead of answered
        // with a resend.
        if (stopCondition()) {
            ++stopCount_;
            return;
        }
        const uint32_t limit = settings.unicast ? kUnicastRetryLimit : kRetryLimit;
        // The first send and 100 resends each wait at least 200 ms, so a silent target fails after
        // some 20 seconds; with unicast, 3601 waits of 2 s make about two hours. Step mode returns
        // before r_ is raised.
        if (r_ < limit) {
            if (stepMode_)
                return;
            a_ = Pic24Blocks::blockStart(b_);
            ++r_;
            const std::string text = strf("Ack timeout - Block=%u Addr:%X  Retry=%u", unsigned(b_),
                                          unsigned(a_), unsigned(r_));
            memos(text);
            if (settings.logDetails)
                log_->write(text);
            sendNextBlock(nowMs);
            return;
        }
        // stopOta tells the bootloader to stop and closes the log; the story line in fail() opens
        // it again for the reason.
        stopOta(nowMs);
        fail(strf("P24 transfer failed: block %u not acknowledged after %u retries", unsigned(b_),
                  unsigned(limit)),
             nowMs);
        return;
    }
    case Stage::Verifying:
        if (nowMs - stageMs_ < kVerifyTimeoutMs)
            return;
        // The first verify and three repeats get 5 s each, as stageMs_ restarts with each one, so
        // failure comes after about 20 s.
        if (verifyTries_ < kVerifyRetries) {
            ++verifyTries_;
            stageMs_ = nowMs;
            memos(strf("Verify timeout - Retry=%u", unsigned(verifyTries_)));
            send(znet::kPic24Verify, 0, static_cast<uint16_t>(checksum_ & 0xFFFF),
                 static_cast<uint16_t>(checksum_ >> 16));
            return;
        }
        fail("P24 verify failed: no answer from the bootloader", nowMs);
        return;
    case Stage::Booting:
        if (nowMs - stageMs_ >= kBootTimeoutMs)
            fail("P24 boot failed: the new firmware did not report", nowMs);
        return;
    default:
        return;
    }
}

// The log tick comes first so that the file is flushed during a transfer too; the countdown stands
// still meanwhile.
void Pic24Upgrade::secondTick(uint64_t nowMs) {
    log_->tick();
    if (transferring() || countdown_ <= 0)
        return;
    --countdown_;
    view_.pic24Line(strf("Continuous start Delay:%ds Cycle=%u", countdown_, unsigned(cycle_)));
    if (countdown_ == 0) {
        // Raised before startBootloader so that its heading carries the new test number.
        ++cycle_;
        view_.pic24Line(stamp() + "Continuous OTA cycle ");
        startBootloader(nowMs);
    }
}

} // namespace vel
