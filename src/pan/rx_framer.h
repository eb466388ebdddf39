#pragma once
// Cuts the USB radio's byte stream into text lines and ZNet frames. The
// stream mixes both: text lines end with CR or LF; a frame starts with
// 0x06 0x06, ends with 0x04, and escapes 0x04/0x05/0x06 inside with 0x05.
//
//            0x06               0x06
//   Text ----------> FrameStart -----> InFrame --0x04--> frame handed on, Text
//    ^                   | other           | 0x06 (unescaped) or over 127 bytes
//    +-------------------+-----------------+  (frame abandoned)
//
// Takes bytes, owns no port; whatever it completes goes to its sink.
#include <cstdint>

namespace vel {

class FramerSink {
  public:
    virtual ~FramerSink() = default;
    // A text line of 1 to 127 characters, NUL-terminated at `length`.
    virtual void onTextLine(const char* line, int length) = 0;
    // A frame payload with its checksum checked and removed.
    virtual void onZNetFrame(const uint8_t* payload, int length) = 0;
};

enum class RxState : uint8_t { Text = 0, FrameStart = 1, InFrame = 2 };

struct FramerCounters {
    uint32_t lines = 0;           // text lines handed on
    uint32_t overlongLines = 0;   // lines of 128 characters or more, dropped
    uint32_t linesBroken = 0;     // partial lines lost to a frame start
    uint32_t frames = 0;          // frames handed on
    uint32_t framesAbandoned = 0; // unescaped 0x06 inside a frame
    uint32_t framesTooLong = 0;   // more than 127 bytes before the end byte
    uint32_t frameChecksumErrors = 0;
};

class RxFramer {
  public:
    static constexpr int kMaxLine = 127;  // characters of a text line
    static constexpr int kMaxFrame = 127; // stored frame bytes, checksum included
    static constexpr uint8_t kFrameStart = 0x06;
    static constexpr uint8_t kEscape = 0x05;
    static constexpr uint8_t kFrameEnd = 0x04;

    explicit RxFramer(FramerSink& sink);
    RxFramer(const RxFramer&) = delete;
    RxFramer& operator=(const RxFramer&) = delete;

    void rxSerialByte(uint8_t b);

    RxState state() const { return rxState; }
    int position() const { return rxPos; }
    const FramerCounters& counters() const { return counters_; }

  private:
    void textByte(uint8_t b);
    void frameByte(uint8_t b);
    void frameEnd();
    void toText();

    FramerSink& sink_;
    FramerCounters counters_;
    RxState rxState = RxState::Text;
    bool rxEscape = false;
    bool rxOverlong = false; // the current text line passed 127 characters
    int8_t rxPos = 0;        // shared by text lines and frames: 0..127
    uint8_t rxSum = 0;
    // The line or frame being received; NUL-terminated for text.
    uint8_t rxBuf[4096] = {};
};

} // namespace vel
