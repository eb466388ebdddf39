#include "firmware/ebl_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace vel {
namespace {

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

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
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        say("Can't open " + path);
        say(std::string("OS reports ") + std::strerror(err));
        return kOpenFailed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        say("Can't open " + path);
        say(std::string("OS reports ") + std::strerror(err));
        return kOpenFailed;
    }
    say("EBL open: " + path);
    const auto fileSize = static_cast<std::size_t>(st.st_size);
    if (fileSize > kMaxFileBytes) {
        say("EBL size error ");
        return kTooLarge;
    }
    const auto blocks = static_cast<uint32_t>((fileSize + kBlockSize - 1) / kBlockSize);
    // Whole blocks, zero-filled: the last block always goes out as 64 bytes.
    std::vector<uint8_t> buffer(std::size_t(blocks) * kBlockSize, 0);
    std::size_t got = 0;
    while (got < fileSize) {
        const ssize_t n = ::read(fd.get(), buffer.data() + got, fileSize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    say(strf("EBL read: %zu bytes OK", got));
    if (got < fileSize) {
        say(strf("read error:  Size=%zu Read=%zu", fileSize, got));
        clear();
        return kReadFailed;
    }
    data = std::move(buffer);
    size = fileSize;
    loaded = true;
    blockCount = blocks;
    currentBlock = 1;
    startMs = nowMs;
    say(strf("EBL blocks:%u", unsigned(blockCount)));
    return kLoaded;
}

const uint8_t* EBL_FileBlock::block(uint32_t n) const {
    if (!loaded || n < 1 || n > blockCount)
        return nullptr;
    return data.data() + std::size_t(n - 1) * kBlockSize;
}

void EBL_FileBlock::updateProgress(uint64_t nowMs) {
    if (currentBlock < 2 || blockCount == 0) {
        percent = 0;
    } else {
        percent =
            static_cast<int>(std::min<uint64_t>(100, uint64_t(currentBlock) * 100 / blockCount));
        if (percent == 100 && !completed) {
            completed = true;
            completionMs = nowMs;
        }
        if (completed && nowMs - completionMs >= kCompletedShowMs)
            percent = 0;
    }
    elapsedSeconds = nowMs >= startMs ? (nowMs - startMs) / 1000 : 0;
    elapsedText = strf("%dm %ds", int(elapsedSeconds / 60), int(elapsedSeconds % 60));
    percentText = strf("%d%c", percent, '%');
    progressText = strf("%s %s", elapsedText.c_str(), percentText.c_str());
}

} // namespace vel
