#pragma once
// A radio firmware image (EBL file) cut into 64-byte blocks for the
// over-the-air transfer. The image is not interpreted: the radio's
// bootloader reassembles and validates it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class EBL_FileBlock {
  public:
    static constexpr uint32_t kBlockSize = 64;
    // The largest image the radio's bootloader takes.
    static constexpr std::size_t kMaxFileBytes = 0x20010;
    // After reaching 100 % the bar stays up this long, then reads 0.
    static constexpr uint64_t kCompletedShowMs = 6000;

    enum LoadResult : int {
        kLoaded = 0,
        kOpenFailed = 1,
        kSeekFailed = 2,
        kTooLarge = 3,
        kReadFailed = 4,
        kEmpty = 5
    };
    using Say = std::function<void(std::string_view)>;

    // Reads the file at path (its case kept) into whole zero-filled blocks.
    int load(const std::string& path, const Say& say, uint64_t nowMs);
    void clear();

    // Block n (1..blockCount) as 64 bytes, zero beyond the end of the file;
    // nullptr for any other number or when nothing is loaded.
    const uint8_t* block(uint32_t n) const;

    // Recomputes percent, elapsed seconds and the texts.
    void updateProgress(uint64_t nowMs);

    std::vector<uint8_t> data; // blockCount * 64 bytes
    std::size_t size = 0;
    std::string path;
    uint32_t blockCount = 0;
    bool loaded = false;
    uint32_t currentBlock = 0;
    uint32_t lastAcknowledged = 0;
    int percent = 0;
    uint64_t elapsedSeconds = 0;
    std::string elapsedText = "0m 0s";
    std::string percentText = "0%";
    std::string progressText = "0m 0s 0%";
    uint64_t startMs = 0;
    uint64_t completionMs = 0;
    bool completed = false;
};

} // namespace vel
