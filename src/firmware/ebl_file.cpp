/*
 * Reads an image file into zero-padded 64-byte blocks, hands them out by number and works out the
 * progress texts of their transfer. load() starts from clear(), so a failed load leaves no image
 * and block() then returns nullptr. The caller moves currentBlock; updateProgress() derives the
 * percentage from that pointer and the elapsed time from startMs.
 */
#include "firmware/ebl_file.h"

#include <algorithm>

#include "base/text.h"
#include "firmware/user_file.h"

namespace vel {
// path and startMs keep their values: load() sets path right after this call, and startMs only on
// success.
void EBL_FileBlock::clear() {
    data.clear();
    size = 0;
    blockCount = 0;
    loaded = false;
    currentBlock = 0;
    lastAcknowledged = 0;
    percent = 0;
    elapsedSeconds = 0;
    completed = false;
    completionMs = 0;
    elapsedText = "0m 0s";
    percentText = "0%";
    progressText = elapsedText + " " + percentText;
}

int EBL_FileBlock::load(const std::string& filePath, const Say& say, uint64_t nowMs) {
    clear();
    // Linux file names are case-sensitive: the path is used as given.
    path = filePath;
    if (path.empty()) {
        say("EBL open (NO firmware File)");
        say("No EBL file has been chosen");
        say("( " + path + " )");
        return kOpenFailed;
    }
    UserFile file = readUserFile(path, kMaxFileBytes);
    switch (file.result) {
    case UserFile::kCannotOpen:
        say("Can't open " + path);
        say("OS reports " + file.why);
        return kOpenFailed;
    case UserFile::kWrongKind:
        say("Can't open " + path);
        say(notAFileText(file.why));
        return kOpenFailed;
    case UserFile::kTooLarge:
        say("EBL open: " + path);
        say("EBL size error ");
        return kTooLarge;
    case UserFile::kShortRead:
    case UserFile::kOk:
        break;
    }
    say("EBL open: " + path);
    say(strf("EBL read: %zu bytes OK", file.bytes.size()));
    if (file.result == UserFile::kShortRead) {
        say(strf("read error:  Size=%zu Read=%zu", file.size, file.bytes.size()));
        clear();
        return kReadFailed;
    }
    // No radio image is empty, and a start with 0 blocks would leave the
    // radio's bootloader waiting for nothing.
    if (file.size == 0) {
        say("EBL file is empty: " + path);
        return kEmpty;
    }
    // Rounds up: 130 bytes give (130 + 63) / 64 = 3 blocks, so the buffer holds 192 bytes and the
    // last 62 stay zero.
    const auto blocks = static_cast<uint32_t>((file.size + kBlockSize - 1) / kBlockSize);
    // Whole blocks, zero-filled: the last block always goes out as 64 bytes.
    std::vector<uint8_t> buffer(std::size_t(blocks) * kBlockSize, 0);
    std::copy(file.bytes.begin(), file.bytes.end(), buffer.begin());
    data = std::move(buffer);
    size = file.size;
    loaded = true;
    blockCount = blocks;
    currentBlock = 1;
    startMs = nowMs;
    say(strf("EBL blocks:%u", unsigned(blockCount)));
    return kLoaded;
}

const uint8_t* EBL_FileBlock::block(uint32_t n) const {
    // 0 is refused because n is unsigned: n - 1 would wrap and point far outside data.
    if (!loaded || n < 1 || n > blockCount)
        return nullptr;
    return data.data() + std::size_t(n - 1) * kBlockSize;
}

void EBL_FileBlock::updateProgress(uint64_t nowMs) {
    if (currentBlock < 2 || blockCount == 0) {
        percent = 0;
    } else {
        // Block 5 of 8 gives 500 / 8 = 62. The cap covers a pointer stepped past the last block.
        percent =
            static_cast<int>(std::min<uint64_t>(100, uint64_t(currentBlock) * 100 / blockCount));
        if (percent == 100 && !completed) {
            completed = true;
            completionMs = nowMs;
        }
        // completed stays set until clear(), so the delay runs from the first time 100 was
        // reached.
        if (completed && nowMs - completionMs >= kCompletedShowMs)
            percent = 0;
    }
    // A time before startMs counts as 0, since the unsigned subtraction would wrap. 125000 ms
    // after the start reads "2m 5s".
    elapsedSeconds = nowMs >= startMs ? (nowMs - startMs) / 1000 : 0;
    elapsedText = strf("%dm %ds", int(elapsedSeconds / 60), int(elapsedSeconds % 60));
    percentText = strf("%d%c", percent, '%');
    progressText = strf("%s %s", elapsedText.c_str(), percentText.c_str());
}

} // namespace vel
