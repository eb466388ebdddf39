#pragma once
// Text streams that feed a memo (a multi-line text control): the debug window,
// the report window and the message areas of dialogs. Characters collect in a
// line buffer; a line end or a flush completes the line, which then becomes
// the memo's new last line. Any thread may write; the memo implementation
// brings completed lines onto the GUI thread in the order they completed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug.h"

namespace vel {

// A memo as the text streams see it. appendLine may be called from any
// thread; the other calls belong to the GUI (main) thread.
class TextMemo {
  public:
    virtual ~TextMemo() = default;
    virtual void appendLine(std::string_view line) = 0;
    virtual void clear() = 0;
    virtual std::string lastLine() = 0;
    // Read-only, both scroll bars, no word wrap: the look of a log memo.
    virtual void setLogStyle() = 0;
};

// A bounded first-in-first-out queue of text lines shared between writer
// threads and the thread that shows them. A line that does not fit is refused
// and counted, so a flood of lines costs memory up to the bound and no more.
class LineQueue {
  public:
    LineQueue(std::size_t maxLines, std::size_t maxBytes);

    // Returns false when the line was dropped. wasEmpty tells whether the
    // queue was empty before, i.e. whether the reader needs waking.
    bool push(std::string_view line, bool* wasEmpty = nullptr);
    // Takes up to maxCount queued lines (oldest first); remaining tells how
    // many are still queued. The number dropped since it was last reported
    // comes with the take that empties the queue.
    std::vector<std::string> take(std::size_t maxCount, std::uint64_t* droppedSinceLast = nullptr,
                                  std::size_t* remaining = nullptr);
    std::vector<std::string> takeAll(std::uint64_t* droppedSinceLast = nullptr) {
        return take(SIZE_MAX, droppedSinceLast);
    }
    void discard();

    std::uint64_t droppedTotal() const;
    std::size_t size() const;

  private:
    bool refuse();

    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    std::size_t maxLines_;
    std::size_t maxBytes_;
    // Kept beside the locked count so that writers meeting a full queue
    // count their drop without taking the lock the reader needs.
    std::atomic<std::size_t> count_{0};
    std::atomic<std::uint64_t> droppedTotal_{0};
    std::atomic<std::uint64_t> droppedUnreported_{0};
};

// Unbuffered stream buffer holding one line of at most kMaxLine characters;
// further characters of an over-long line are dropped. It is also a debug
// LineSink, taking whole lines from any thread.
class TTextDevice : public std::streambuf, public LineSink {
  public:
    static constexpr std::size_t kMaxLine = 4096;

    TTextDevice() = default;
    TTextDevice(const TTextDevice&) = delete;
    TTextDevice& operator=(const TTextDevice&) = delete;

    void setMemo(TextMemo* memo);
    TextMemo* memo() const;

    // A whole line at once (cut to kMaxLine), not mixed with characters that
    // another thread has half-written into the line buffer.
    void writeLine(std::string_view line) override;

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    void putLocked(char c);
    void completeLocked();
    void deliverLocked(std::string_view line);

    // Whole lines share the lock, so writer threads do not queue up behind
    // each other; the character buffer and a memo change take it alone.
    mutable std::shared_mutex mutex_;
    std::string line_;
    TextMemo* memo_ = nullptr;
};

// An output text stream over a TTextDevice that remembers its memo and device.
class TTerminal : public std::ostream {
  public:
    explicit TTerminal(TTextDevice* device = nullptr);
    TTextDevice* device() const { return device_; }
    TextMemo* memo() const { return memo_; }

  private:
    friend void Attach(TTerminal& terminal, TextMemo* memo, TTextDevice& device);
    TTextDevice* device_;
    TextMemo* memo_ = nullptr;
};

// Points the terminal at the device and the device at the memo (nullptr
// detaches), and gives the memo its log look.
void Attach(TTerminal& terminal, TextMemo* memo, TTextDevice& device);

// The memo's last line ("" with no memo). Main thread.
std::string lastMemoLine(TTerminal& terminal);

// The process-wide streams: debug lines (the debug window) and reports (the
// report window). Their devices drop lines until a memo is attached.
TTextDevice& debugDevice();
TTerminal& debugTerminal();
TTextDevice& reportDevice();
TTerminal& reportTerminal();

} // namespace vel
