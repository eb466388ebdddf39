#pragma once
// XModem-CRC upload of a file to the USB radio's standalone bootloader:
// select the menu's upload entry, wait for the receiver's 'C', send 128-byte
// blocks (SOH, block number, its complement, data padded with 0xFF, CRC-16
// high byte first), then EOT.
//
// The transfer owns no port and no clock: it reads and writes an XModemLine
// and waits through an XModemTime, so tests run it against a simulated
// receiver on simulated time. The state it shares with the thread that shows
// its progress is atomic (XModemShared).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vel {

enum class XModemState : int { Idle = 0, Start = 1, Sending = 2, Error = 3, SentOk = 4 };

// "[IDLE]", "[START]", "[SENDING]", "[ERROR]", "[SENT OK]", else "Unknown".
const char* xmodemStateName(int state);
inline const char* xmodemStateName(XModemState s) {
    return xmodemStateName(static_cast<int>(s));
}
// Start and Sending: the transfer owns the port.
inline bool xmodemActive(XModemState s) {
    return s == XModemState::Start || s == XModemState::Sending;
}

namespace xmodem {
inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kCrcRequest = 'C';
inline constexpr int kDataSize = 128;
inline constexpr int kBlockSize = 133;
using Block = std::array<uint8_t, kBlockSize>;

// Block `number` (its low 8 bits on the wire) of count data bytes (at most
// 128), padded with 0xFF.
Block buildBlock(int number, const uint8_t* data, int count);
// Blocks needed for a file: length / 128 rounded up.
int blockCount(std::size_t length);
} // namespace xmodem

struct XModemTimeouts {
    int waitMs = 6000;       // answer wait, restarted by every byte received
    int finalWaitMs = 10000; // the same once the last block had to be padded
    int earlyPauseMs = 500;  // pause before resending blocks 1 to 4
    int latePauseMs = 150;   // and block 5 on
    int attempts = 6;        // sends of one block
    int pollMs = 10;         // how often the port is asked for an answer
    // However many stray bytes arrive, one wait ends after this many times
    // its time-out, and the whole transfer after overallBaseMs plus
    // overallPerBlockMs per block: a noisy line cannot keep it going.
    int waitCapFactor = 2;
    int64_t overallBaseMs = 60000;
    int64_t overallPerBlockMs = 1000;
    // Lines a transfer may add to XModem-Error.log.
    int errorLogCap = 50;
};

// The port as the transfer uses it.
class XModemLine {
  public:
    virtual ~XModemLine() = default;
    virtual int read(uint8_t* buf, int max) = 0;
    virtual int write(const uint8_t* buf, int count) = 0;
    // Discards what was received and not yet read.
    virtual void purge() = 0;
    // Before the first byte: the line to 115,200 bit/s when it runs at
    // another rate.
    virtual void prepare() {}
    // The transfer's hold on the port, from before the first byte to after
    // the last: false when the port cannot be had.
    virtual bool acquire() { return true; }
    virtual void release() {}
};

class XModemTime {
  public:
    virtual ~XModemTime() = default;
    virtual int64_t nowMs() = 0;
    virtual void sleepMs(int ms) = 0;
};
// The monotonic clock and a real sleep.
XModemTime& steadyTime();

// What the worker and the main thread share.
struct XModemShared {
    std::atomic<int> state{0};
    std::atomic<int> blockNum{0};   // the block being sent
    std::atomic<int> blocks{0};     // blocks of the file
    std::atomic<int64_t> length{0}; // bytes of the file
    std::atomic<int> sentSinceLook{0};
    std::atomic<bool> begun{false}; // the transfer has just begun sending
    std::atomic<bool> debug{false}; // the "Debug xmodem" switch

    XModemState get() const { return static_cast<XModemState>(state.load()); }
    void set(XModemState s) { state.store(static_cast<int>(s)); }
    // Moves from -> to only when the state is still `from`.
    bool move(XModemState from, XModemState to) {
        int expected = static_cast<int>(from);
        return state.compare_exchange_strong(expected, static_cast<int>(to));
    }
};

// Reads the image a transfer would send, with the transfer's messages: a
// regular, non-empty file of sane size, else nothing (and why, said).
std::optional<std::vector<uint8_t>>
readXModemFile(const std::string& path, const std::function<void(const std::string&)>& say);
// The file name shown for a path (its last component).
std::string xmodemDisplayName(const std::string& path);

// One transfer, run on the thread that owns the line.
class XModemTransfer {
  public:
    using LineOut = std::function<void(const std::string&)>;

    XModemTransfer(XModemShared& shared, XModemLine& line, XModemTime& time,
                   XModemTimeouts timeouts = {});

    // Memo lines (none when empty) and a call after each accepted block.
    void setMemo(LineOut memo) { memo_ = std::move(memo); }
    void setProgress(std::function<void()> progress) { progress_ = std::move(progress); }

    // Reads the file, selects the bootloader's upload entry and sends the
    // file. The state must be Start. True on the receiver's ACK of EOT
    // (state SentOk); otherwise the state is Error, or still Start when the
    // file could not be read (nothing was sent).
    bool run(const std::string& path);
    // The same with the file already in memory.
    bool runData(std::vector<uint8_t> data, const std::string& displayName);

    // Lines this transfer wrote to XModem-Error.log.
    int errorLines() const { return errorLines_; }
    const std::string& displayName() const { return displayName_; }

  private:
    bool sendFile();                     // emSendXmodemData
    bool sendBlock(const uint8_t* data); // xmSendBlock
    // usbWaitChar: want < 0 takes any byte. True with *got set when one came.
    // The wait's cap counts from `since` when given (an attempt's first wait).
    bool waitChar(int want, uint8_t* got, int64_t since = -1);
    void say(const std::string& line);
    void logBlock(const xmodem::Block& block);
    void errorLog(uint8_t byte, int attempt, int pause);
    bool pastDeadline() const;

    XModemShared& shared_;
    XModemLine& line_;
    XModemTime& time_;
    XModemTimeouts t_;
    LineOut memo_;
    std::function<void()> progress_;
    std::vector<uint8_t> data_;
    std::string displayName_;
    bool finalBlock_ = false;
    int64_t deadline_ = 0;
    int errorLines_ = 0;
};

// The log folder of the transfer logs and the lines the logs get.
inline constexpr const char* kXModemLog = "Xmodem.log";
inline constexpr const char* kXModemErrorLog = "XModem-Error.log";
void xmodemLog(const std::string& text);

} // namespace vel
