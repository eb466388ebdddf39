/*
 * Sends a firmware image to a bootloader in numbered, checksummed blocks and waits for an answer
 * to each. A run reads the file, picks the upload entry, waits for the receiver's request, then
 * sends the whole blocks, a padded tail and the end mark. Shared atomics carry progress out and
 * let another thread stop the transfer: the waits poll the state, and changes go through
 * compare-and-swap so that a stop is not overwritten. The state must be Start before a run.
 */
#include "firmware/xmodem.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/debug.h"
#include "base/log_batch.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "firmware/crc16.h"
#include "firmware/user_file.h"
#include "platform/paths.h"

namespace vel {
namespace {

// Radio images are a few hundred kilobytes; anything far beyond is not one.
constexpr std::size_t kMaxFileBytes = 16u << 20;

class SteadyTime : public XModemTime {
  public:
    // Milliseconds on a clock that does not follow changes of the system time; only differences
    // between two readings mean anything.
    int64_t nowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace

const char* xmodemStateName(int state) {
    switch (state) {
    case 0:
        return "[IDLE]";
    case 1:
        return "[START]";
    case 2:
        return "[SENDING]";
    case 3:
        return "[ERROR]";
    case 4:
        return "[SENT OK]";
    default:
        return "Unknown";
    }
}

namespace xmodem {

// The number wraps at 256: block 300 goes out as 44 with complement 211. Filling with 0xFF first
// means a short count needs no separate padding step.
Block buildBlock(int number, const uint8_t* data, int count) {
    Block b;
    b.fill(0xFF);
    b[0] = kSoh;
    b[1] = static_cast<uint8_t>(number & 0xFF);
    b[2] = static_cast<uint8_t>(255 - b[1]);
    if (count > kDataSize)
        count = kDataSize;
    if (count > 0)
        std::memcpy(&b[3], data, static_cast<std::size_t>(count));
    // Covers the 128 data bytes with their padding, not the three header bytes, so it must come
    // after the copy.
    const uint16_t crc = crc16Xmodem(&b[3], kDataSize);
    b[131] = static_cast<uint8_t>(crc >> 8);
    b[132] = static_cast<uint8_t>(crc & 0xFF);
    return b;
}

int blockCount(std::size_t length) {
    // Adding 127 before dividing rounds up: 128 bytes give 1 block, 129 give 2, and 0 give 0.
    return static_cast<int>((length + kDataSize - 1) / kDataSize);
}

} // namespace xmodem

XModemTime& steadyTime() {
    static SteadyTime t;
    return t;
}

void xmodemLog(const std::string& text) {
    appendLog({"Log", "EM250"}, kXModemLog, text);
}

XModemTransfer::XModemTransfer(XModemShared& shared, XModemLine& line, XModemTime& time,
                               XModemTimeouts timeouts)
    : shared_(shared), line_(line), time_(time), t_(timeouts) {}

void XModemTransfer::say(const std::string& text) {
    // Calling an empty std::function would throw, so a transfer without a memo drops its lines
    // here.
    if (memo_)
        memo_(text);
}

std::optional<std::vector<uint8_t>>
readXModemFile(const std::string& path, const std::function<void(const std::string&)>& say) {
    const UserFile file = readUserFile(path, kMaxFileBytes);
    switch (file.result) {
    case UserFile::kCannotOpen:
        say("Can't open " + path);
        say("OS reports " + file.why);
        return std::nullopt;
    case UserFile::kWrongKind:
        say("Can't open " + path);
        say(notAFileText(file.why));
        return std::nullopt;
    case UserFile::kTooLarge:
        // The stage 2 line appears in each case where the file could be opened, and is missing
        // when opening failed.
        say("X-Modem stage 2. Seek");
        say(strf("Refused: %s holds %zu bytes, more than any radio image", path.c_str(),
                 file.size));
        return std::nullopt;
    case UserFile::kShortRead:
        say("X-Modem stage 2. Seek");
        say(strf("Can't read %s: %zu of %zu bytes", path.c_str(), file.bytes.size(), file.size));
        return std::nullopt;
    case UserFile::kOk:
        break;
    }
    say("X-Modem stage 2. Seek");
    // An empty file would send nothing but EOT and "succeed"; no radio
    // image is empty.
    if (file.bytes.empty()) {
        say("Refused: " + path + " is empty.");
        return std::nullopt;
    }
    return std::vector<uint8_t>(file.bytes.begin(), file.bytes.end());
}

std::string xmodemDisplayName(const std::string& path) {
    // A path without a slash is its own name; one that ends in a slash gives an empty name.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool XModemTransfer::run(const std::string& path) {
    say("USB XModem started  " + timeStamp());
    auto data = readXModemFile(path, [this](const std::string& t) { say(t); });
    if (!data)
        return false;
    return runData(std::move(*data), xmodemDisplayName(path));
}

bool XModemTransfer::runData(std::vector<uint8_t> data, const std::string& displayName) {
    data_ = std::move(data);
    displayName_ = displayName;
    errorLines_ = 0;
    finalBlock_ = false;
    // Zero means no deadline; sendFile sets the real one once the upload entry has been selected.
    deadline_ = 0;
    shared_.blockNum = 0;
    shared_.sentSinceLook = 0;
    say(strf("Read %zu bytes from the file:", data_.size()));
    say(" " + displayName_ + " ");
    // An empty file would send nothing but EOT and "succeed"; no radio
    // image is empty.
    if (data_.empty()) {
        say("Refused: the file is empty.");
        return false;
    }
    shared_.length = static_cast<int64_t>(data_.size());
    shared_.blocks = xmodem::blockCount(data_.size());

    line_.prepare();
    // The bootloader menu's upload entry.
    const uint8_t select[2] = {'1', '\n'};
    for (uint8_t c : select)
        line_.write(&c, 1);

    // Set after length and blocks are stored, so a thread that sees begun also finds this
    // transfer's figures.
    shared_.begun = true;
    const bool ok = sendFile();
    say(ok ? "Success: xmodem completed OK." : "Error: xmodem file transfer failed.");
    xmodemLog(std::string(ok ? "XModem completed OK " : "XModem failed ") + displayName_ + " " +
              timeStamp() + std::string(kLogEol));
    data_.clear();
    // clear alone keeps the capacity, so this asks for the image's memory back between transfers.
    data_.shrink_to_fit();
    return ok;
}

// Failure from either active state; a transfer already stopped (or whose
// result the window has already taken) keeps the state it has.
static void fail(XModemShared& s) {
    if (!s.move(XModemState::Sending, XModemState::Error))
        s.move(XModemState::Start, XModemState::Error);
}

bool XModemTransfer::pastDeadline() const {
    return deadline_ != 0 && time_.nowMs() >= deadline_;
}

bool XModemTransfer::sendFile() {
    if (shared_.get() != XModemState::Start) {
        say("emSendXmodemData start error: state != XMODEM_START_TRANSMISSION");
        fail(shared_);
        return false;
    }
    const int blocks = shared_.blocks;
    // With the default times a file of 1000 blocks gets 60,000 + 1000 * 1000 = 1,060,000 ms,
    // counted from here and covering the wait for 'C' as well.
    deadline_ = time_.nowMs() + t_.overallBaseMs + t_.overallPerBlockMs * blocks;
    // Whatever arrived before this point is dropped, so a 'C' in earlier text is not taken for the
    // receiver's request.
    line_.purge();
    uint8_t c = 0;
    if (!waitChar(xmodem::kCrcRequest, &c)) {
        say("Wait char failed No C\n");
        fail(shared_);
        return false;
    }
    say("USB xmodem start 'C' received OK");
    if (!shared_.move(XModemState::Start, XModemState::Sending))
        return false; // stopped while waiting
    finalBlock_ = false;
    // Block numbers start at 1. sendBlock puts this counter on the wire, so it may advance only
    // after a block has been accepted.
    shared_.blockNum = 1;
    say(strf("Starting xModem of %d blocks", blocks));

    // Integer division drops the tail: 300 bytes give 256, which is two whole blocks, and the 44
    // bytes left over go out below as block 3 with 84 bytes of padding.
    const std::size_t whole = data_.size() / xmodem::kDataSize * xmodem::kDataSize;
    for (std::size_t at = 0; at < whole; at += xmodem::kDataSize) {
        if (shared_.get() != XModemState::Sending) {
            say(strf("Aborting %d", __LINE__));
            fail(shared_);
            return false;
        }
        if (!sendBlock(&data_[at])) {
            fail(shared_);
            return false;
        }
        ++shared_.sentSinceLook;
        if (progress_)
            progress_();
        ++shared_.blockNum;
    }
    if (whole < data_.size()) {
        if (shared_.get() != XModemState::Sending) {
            say(strf("Aborting %d", __LINE__));
            fail(shared_);
            return false;
        }
        // Switches waitChar to the longer final wait, for this block and for the end mark after
        // it. A file that is an exact multiple of 128 does not get here and keeps the normal wait.
        finalBlock_ = true;
        uint8_t last[xmodem::kDataSize];
        std::memset(last, 0xFF, sizeof last);
        std::memcpy(last, &data_[whole], data_.size() - whole);
        if (!sendBlock(last)) {
            say(strf("Error sending final block %d", shared_.blockNum.load()));
            fail(shared_);
            return false;
        }
        ++shared_.sentSinceLook;
        if (progress_)
            progress_();
    }

    const uint8_t eot = xmodem::kEot;
    line_.write(&eot, 1);
    if (!waitChar(xmodem::kAck, &c)) {
        say("Error no EOT ACK from final block.");
        fail(shared_);
        return false;
    }
    // The answer to the end mark counts as one more than the blocks.
    ++shared_.sentSinceLook;
    line_.purge();
    say("Finished xmodem transfer.");
    // A stop that arrived in the meantime wins: the move then fails and the run reports failure
    // although the receiver has acknowledged the end.
    return shared_.move(XModemState::Sending, XModemState::SentOk);
}

// Sends one block and waits for its ACK, resending the same bytes when no answer comes, up to the
// attempt limit. It leaves the state alone; sendFile turns a false into Error.
bool XModemTransfer::sendBlock(const uint8_t* data) {
    const int number = shared_.blockNum;
    const xmodem::Block block = xmodem::buildBlock(number, data, xmodem::kDataSize);
    if (shared_.get() != XModemState::Sending)
        return false;
    const int pause = number <= 4 ? t_.earlyPauseMs : t_.latePauseMs;
    for (int attempt = 1; attempt <= t_.attempts; ++attempt) {
        // Drops late bytes from before this send, so that an answer read below belongs to this
        // attempt.
        line_.purge();
        int sent = 0;
        const int64_t writeStart = time_.nowMs();
        while (sent < xmodem::kBlockSize) {
            const int n = line_.write(block.data() + sent, xmodem::kBlockSize - sent);
            if (n > 0) {
                // The port may take part of a block, so the next write continues after the bytes
                // already taken.
                sent += n;
                continue;
            }
            // The port takes nothing (output full, or gone): give it the
            // answer time, then count the attempt as unanswered.
            if (time_.nowMs() - writeStart >= t_.waitMs)
                break;
            time_.sleepMs(t_.pollMs);
        }
        if (shared_.debug) {
            const std::string heading = strf("Xmodem Sending block %d ", number) + timeStamp();
            logBlock(block);
            if (number <= 1)
                say(heading);
        }
        uint8_t c = 0;
        // Stray bytes restart the answer wait, but one attempt's wait is
        // still bounded from its start.
        const int64_t answerStart = time_.nowMs();
        while (waitChar(-1, &c, answerStart)) {
            if (c == xmodem::kAck)
                return true;
            // The receiver may have repeated its request before the block reached it, so a 'C' is
            // neither an answer nor an error worth logging.
            if (c == xmodem::kCrcRequest)
                continue;
            errorLog(c, attempt, pause);
            if (c == xmodem::kNak)
                return false;
        }
        // The wait also ends on a stop or at the overall deadline; only a plain time-out may lead
        // to a resend.
        if (shared_.get() != XModemState::Sending)
            return false;
        if (pastDeadline()) {
            say("Error: the transfer took longer than its time limit.");
            return false;
        }
        // No pause after the last attempt, as nothing follows it.
        if (attempt < t_.attempts)
            time_.sleepMs(pause);
    }
    return false;
}

// Polls the line under two limits: silence since the last byte, and total time since start. With
// the default 6000 ms and factor 2, an unwanted byte at 5 s moves the silence limit to 11 s, and
// another at 10 s would move it to 16 s, but the cap ends the wait at 12 s. The overall deadline
// can end it sooner.
bool XModemTransfer::waitChar(int want, uint8_t* got, int64_t since) {
    const int64_t start = since >= 0 ? since : time_.nowMs();
    int64_t last = time_.nowMs();
    int64_t shownSecs = 0;
    for (;;) {
        // Looked at on every pass, so a stop from another thread ends the wait within about one
        // poll interval.
        const XModemState s = shared_.get();
        if (!xmodemActive(s)) {
            VEL_DEBUG(shared_.debug.load(), "bad state=%d", static_cast<int>(s));
            return false;
        }
        uint8_t c = 0;
        const bool byte = line_.read(&c, 1) == 1;
        const int64_t now = time_.nowMs();
        if (byte) {
            // Tested before the limits, so a wanted byte that comes in just as time runs out still
            // counts.
            if (want < 0 || c == want) {
                *got = c;
                return true;
            }
            last = now; // another byte: dropped, but the line is alive
        }
        const int limit = finalBlock_ ? t_.finalWaitMs : t_.waitMs;
        if (now - last >= limit || now - start >= static_cast<int64_t>(limit) * t_.waitCapFactor ||
            (deadline_ != 0 && now >= deadline_)) {
            VEL_DEBUG(shared_.debug.load(), "usbWaitChar timeout");
            return false;
        }
        // The seconds are shown only while waiting for 'C' and during block 1, and at most once
        // for each new second.
        if (shared_.blockNum <= 1) {
            const int64_t secs = (now - start) / 1000;
            if (secs > shownSecs) {
                shownSecs = secs;
                say(strf("USB secs timer: %lld of %d", static_cast<long long>(secs), 6));
            }
        }
        // Sleeps only when the line was empty, so bytes already queued are read without delay.
        if (!byte)
            time_.sleepMs(t_.pollMs);
    }
}

void XModemTransfer::logBlock(const xmodem::Block& block) {
    std::string text = strf("Xmodem Sending block %d ", shared_.blockNum.load()) + timeStamp();
    text += "\n\r";
    for (int i = 0; i < xmodem::kBlockSize; ++i) {
        const uint8_t b = block[static_cast<std::size_t>(i)];
        // Index, hex, decimal and character: a leading 0x01 prints as "00.01.001.*", the star
        // standing in for control characters.
        text += strf("%-2.2d.%-2.2X.%-3.3d.%c ", i, b, b, b < 0x20 ? '*' : static_cast<char>(b));
        // Ten bytes to a row, so 133 bytes make 13 full rows and one of three.
        if (i % 10 == 9 || i == xmodem::kBlockSize - 1)
            text += "\n\r";
    }
    xmodemLog(text);
}

void XModemTransfer::errorLog(uint8_t byte, int attempt, int pause) {
    // With the default cap of 50, the first 50 calls write details, the next writes the closing
    // notice and raises the count to 51, and later ones return here. A noisy line thus cannot
    // swell the file.
    if (errorLines_ > t_.errorLogCap)
        return;
    std::string line;
    if (errorLines_ == t_.errorLogCap)
        line = strf("Further errors of this transfer are not logged (%d logged)", errorLines_);
    else
        line = strf("sendBlock() error : status=0x%2.2X[%c] blockNum=%d trys=%d Delay=%d", byte,
                    byte < 0x20 ? '*' : static_cast<char>(byte), shared_.blockNum.load(), attempt,
                    pause);
    ++errorLines_;
    // In the program's working folder, where VEL.INI is, not under the log root.
    logAppend(platform::joinPath(workFolder(), kXModemErrorLog), line + std::string(kLogEol));
}

} // namespace vel
