#pragma once
// Reading a remote radio's flash back over the air. After the start command
// the radio streams its flash from the start address to the end in 64-byte
// frames (cm1 44, cm2 'd', par1 = word address) and then an empty frame.
// Frames get lost on a mesh, so every gap in the stream is asked for again
// (cm2 'e' for one block, answered with an 'e' frame), the blocks still
// missing after the end are asked for again until they come or the radio
// stops answering, and the image is written only when every block is there.
// A download that cannot be completed says so; it never passes for a whole
// one.
//
// Each ask waits kAnswerWaitMs for its answer before the block is asked
// again; at most kAsksAtOnce asks wait at a time. Answers to asks of the
// stream, late answers and repeats all fill their blocks, but only an ask
// that went unanswered for its whole wait counts against the block: a block
// is given up after kMaxAsks unanswered asks.
//
// The range expected is from the start address to where the stream ended
// when the radio reported its end (a radio with less flash ends early; the
// image then holds zeros above), and to the end of the 128k image when the
// radio fell silent without reporting it.
//
//   Idle --first 'd' frame--> Receiving --end frame or 7 s silence--> Sweeping
//   Sweeping --every block of the range present--> Idle (EM250-DOW.BIN written)
//   Sweeping --a block asked kMaxAsks times without an answer--> Idle
//   (incomplete, nothing written)
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/znet_packet.h"

namespace vel {

class FlashDownload {
  public:
    static constexpr std::size_t kImageBytes = 131072;
    static constexpr int kBlockBytes = 64;
    static constexpr uint32_t kBlockWords = kBlockBytes / 2;
    static constexpr int kBlocks = static_cast<int>(kImageBytes / kBlockBytes);
    static constexpr uint8_t kFlashRead = 44;
    static constexpr uint8_t kStream = 100; // 'd'
    static constexpr uint8_t kRetry = 101;  // 'e'
    // The button asks for the flash from this word address on.
    static constexpr uint16_t kDefaultStartWord = 5120;
    // The download files close this long after the last download frame.
    static constexpr uint64_t kIdleCloseMs = 7000;
    // How long one ask waits for its answer before the block is asked again.
    static constexpr uint64_t kAnswerWaitMs = 2000;
    // Unanswered asks per block before the download is given up.
    static constexpr int kMaxAsks = 3;
    // Asks sent at once, in the stream and in a sweep: the radio answers each
    // with a 64-byte frame, and the line to the USB radio is not fast.
    static constexpr int kAsksAtOnce = 16;

    enum class State { Idle, Receiving, Sweeping };

    struct Events {
        std::function<void(std::string_view)> line; // the clone page's memo
    };

    FlashDownload(ZNetSender& sender, Events events);

    // The radio the download comes from; frames from any other are ignored.
    void setSource(uint64_t eui) { source_ = eui; }
    uint64_t source() const { return source_; }

    // Sends the start command to the source: the download is expected from
    // startWord on.
    void request(uint16_t startWord = kDefaultStartWord);

    // A download frame of the source (cm1 44, cm2 'd' or 'e').
    void onFrame(const ZNetPacket& p, uint64_t nowMs);
    // The console's once-a-second tick.
    void tick(uint64_t nowMs);

    State state() const { return state_; }
    const std::vector<uint8_t>& image() const { return image_; }
    // Blocks of the expected range still missing.
    int missingBlocks() const;
    // Word address just past the expected range.
    uint32_t rangeEndWord() const { return rangeEndWord_; }
    // The outcome of the last download that ended: true when the image was
    // whole and written.
    bool lastWritten() const { return lastWritten_; }
    uint64_t droppedFrames() const { return dropped_; }

    // Where the files go (folder Log/EM250 of the log root).
    static std::string textPath();
    static std::string binaryPath();

  private:
    void begin(uint64_t nowMs);
    // A frame's data is one whole block inside the image.
    bool fits(const ZNetPacket& p);
    void store(const ZNetPacket& p);
    void askGap(uint32_t fromWord, uint32_t toWord, uint64_t nowMs);
    void ask(uint32_t word, uint64_t nowMs);
    // An ask of this block is still within its answer time.
    bool waiting(int block, uint64_t nowMs) const;
    void endOfStream(uint64_t nowMs, bool reported);
    void sweep(uint64_t nowMs);
    void finish();
    void giveUp(const std::string& why);
    void writeHexLines(uint16_t word, const uint8_t* data);
    bool blockPresent(int block) const;
    int firstBlock() const { return static_cast<int>(rangeStartWord_ / kBlockWords); }
    int endBlock() const { return static_cast<int>(rangeEndWord_ / kBlockWords); }
    void say(const std::string& text);

    ZNetSender& sender_;
    Events events_;
    uint64_t source_ = 0;
    State state_ = State::Idle;
    std::vector<uint8_t> image_;
    std::vector<uint8_t> present_;  // one mark per byte
    std::vector<uint8_t> asks_;     // asks per block
    std::vector<uint64_t> askedAt_; // when each block was last asked (0: never)
    uint32_t requestedStartWord_ = kDefaultStartWord;
    bool requested_ = false;
    uint32_t rangeStartWord_ = 0;
    uint32_t rangeEndWord_ = kImageBytes / 2;
    // The word address the next stream frame should carry.
    uint32_t expectedWord_ = 0;
    bool haveExpected_ = false;
    bool endReported_ = false;
    uint64_t lastFrameMs_ = 0;
    bool lastWritten_ = false;
    uint64_t dropped_ = 0;
};

} // namespace vel
