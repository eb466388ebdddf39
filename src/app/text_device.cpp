/*
 * Turns stream output and whole lines into log lines for a memo, and holds lines in a bounded
 * queue until a reader collects them. Streamed characters gather in line_ until a line end or a
 * flush completes it, while writeLine goes straight to the memo. Attach joins a terminal, the
 * stream in front, to its device and memo. The queue and the device each guard their state with
 * their own mutex; the methods ending in Locked rely on the caller holding it.
 */
#include "app/text_device.h"

#include <utility>

namespace vel {

LineQueue::LineQueue(std::size_t maxLines, std::size_t maxBytes)
    : maxLines_(maxLines), maxBytes_(maxBytes) {}

// wasEmpty reports the state before this line, even when the line is refused. Lines are refused
// whole: with maxBytes 100 and 95 bytes held, 5 more fit and 6 are dropped.
bool LineQueue::push(std::string_view line, bool* wasEmpty) {
    std::lock_guard lock(mutex_);
    if (wasEmpty)
        *wasEmpty = lines_.empty();
    if (lines_.size() >= maxLines_ || bytes_ + line.size() > maxBytes_) {
        ++droppedTotal_;
        ++droppedUnreported_;
        return false;
    }
    lines_.emplace_back(line);
    bytes_ += line.size();
    return true;
}

// The swap keeps the lock short, as the strings are moved into the vector after its release. The
// unreported count restarts at zero even if the caller passes null; droppedTotal_ keeps running.
std::vector<std::string> LineQueue::takeAll(std::uint64_t* droppedSinceLast) {
    std::deque<std::string> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(lines_);
        bytes_ = 0;
        if (droppedSinceLast)
            *droppedSinceLast = droppedUnreported_;
        droppedUnreported_ = 0;
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

void LineQueue::discard() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    bytes_ = 0;
}

std::uint64_t LineQueue::droppedTotal() const {
    std::lock_guard lock(mutex_);
    return droppedTotal_;
}

std::size_t LineQueue::size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

void TTextDevice::setMemo(TextMemo* memo) {
    std::lock_guard lock(mutex_);
    memo_ = memo;
}

TextMemo* TTextDevice::memo() const {
    std::lock_guard lock(mutex_);
    return memo_;
}

// The memo is called with the device lock held so that a memo being detached
// (its window closing) is never called afterwards; memos only queue the line.
void TTextDevice::deliverLocked(std::string_view line) {
    if (memo_)
        memo_->appendLine(line);
}

// Bypasses line_, so a partial streamed line stays pending and comes out after this one. Text
// beyond kMaxLine is cut off, not wrapped.
void TTextDevice::writeLine(std::string_view line) {
    std::lock_guard lock(mutex_);
    deliverLocked(line.substr(0, kMaxLine));
}

// Once line_ is full, further characters are lost until the next line end.
void TTextDevice::putLocked(char c) {
    if (c == '\n')
        completeLocked();
    else if (line_.size() < kMaxLine)
        line_ += c;
}

void TTextDevice::completeLocked() {
    deliverLocked(line_);
    line_.clear();
}

TTextDevice::int_type TTextDevice::overflow(int_type c) {
    std::lock_guard lock(mutex_);
    // End-of-file here means "flush, nothing to store". not_eof turns it into a success value,
    // since returning eof would mark the stream as failed.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        if (!line_.empty())
            completeLocked();
        return traits_type::not_eof(c);
    }
    putLocked(traits_type::to_char_type(c));
    return c;
}

// One lock covers the whole run, so output from other threads cannot split it. All n characters
// count as written, even those cut from a long line, because a short count would set the stream's
// bad state.
std::streamsize TTextDevice::xsputn(const char* s, std::streamsize n) {
    std::lock_guard lock(mutex_);
    for (std::streamsize i = 0; i < n; ++i)
        putLocked(s[i]);
    return n;
}

// A flush completes a pending partial line; std::endl's flush right after its
// line end finds the buffer empty and adds no blank line.
int TTextDevice::sync() {
    std::lock_guard lock(mutex_);
    if (!line_.empty())
        completeLocked();
    return 0;
}

// With a null device the stream starts in a bad state and discards output until Attach gives it a
// buffer.
TTerminal::TTerminal(TTextDevice* device) : std::ostream(device), device_(device) {}

void Attach(TTerminal& terminal, TextMemo* memo, TTextDevice& device) {
    terminal.rdbuf(&device); // also clears a bad state left by writes without a device
    terminal.device_ = &device;
    terminal.memo_ = memo;
    device.setMemo(memo);
    if (memo)
        memo->setLogStyle();
}

std::string lastMemoLine(TTerminal& terminal) {
    TextMemo* memo = terminal.memo();
    return memo ? memo->lastLine() : std::string();
}

TTextDevice& debugDevice() {
    static TTextDevice device;
    return device;
}

TTerminal& debugTerminal() {
    // Calling debugDevice() here completes the device first, so at exit it is destroyed after the
    // terminal that uses it.
    static TTerminal terminal(&debugDevice());
    return terminal;
}

TTextDevice& reportDevice() {
    static TTextDevice device;
    return device;
}

TTerminal& reportTerminal() {
    static TTerminal terminal(&reportDevice());
    return terminal;
}

} // namespace vel
