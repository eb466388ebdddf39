#include "base/text_device.h"

#include <algorithm>
#include <utility>

namespace vel {

LineQueue::LineQueue(std::size_t maxLines, std::size_t maxBytes)
    : maxLines_(maxLines), maxBytes_(maxBytes) {}

bool LineQueue::refuse() {
    droppedTotal_.fetch_add(1, std::memory_order_relaxed);
    droppedUnreported_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool LineQueue::push(std::string_view line, bool* wasEmpty) {
    if (wasEmpty)
        *wasEmpty = false;
    if (count_.load(std::memory_order_relaxed) >= maxLines_)
        return refuse();
    std::lock_guard lock(mutex_);
    if (wasEmpty)
        *wasEmpty = lines_.empty();
    if (lines_.size() >= maxLines_ || bytes_ + line.size() > maxBytes_)
        return refuse();
    lines_.emplace_back(line);
    bytes_ += line.size();
    count_.store(lines_.size(), std::memory_order_relaxed);
    return true;
}

std::vector<std::string> LineQueue::take(std::size_t maxCount, std::uint64_t* droppedSinceLast,
                                         std::size_t* remaining) {
    std::vector<std::string> taken;
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(maxCount, lines_.size());
    taken.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes_ -= lines_.front().size();
        taken.push_back(std::move(lines_.front()));
        lines_.pop_front();
    }
    count_.store(lines_.size(), std::memory_order_relaxed);
    if (remaining)
        *remaining = lines_.size();
    // Refused lines came after every queued one: report them with the batch
    // that empties the queue, so their note follows the last line kept.
    const std::uint64_t dropped =
        lines_.empty() ? droppedUnreported_.exchange(0, std::memory_order_relaxed) : 0;
    if (droppedSinceLast)
        *droppedSinceLast = dropped;
    return taken;
}

void LineQueue::discard() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    bytes_ = 0;
    count_.store(0, std::memory_order_relaxed);
}

std::uint64_t LineQueue::droppedTotal() const {
    return droppedTotal_.load(std::memory_order_relaxed);
}

std::size_t LineQueue::size() const {
    return count_.load(std::memory_order_relaxed);
}

void TTextDevice::setMemo(TextMemo* memo) {
    std::unique_lock lock(mutex_);
    memo_ = memo;
}

TextMemo* TTextDevice::memo() const {
    std::shared_lock lock(mutex_);
    return memo_;
}

// The memo is called with the device lock held so that a memo being detached
// (its window closing) is never called afterwards; memos only queue the line.
void TTextDevice::deliverLocked(std::string_view line) {
    if (memo_)
        memo_->appendLine(line);
}

void TTextDevice::writeLine(std::string_view line) {
    std::shared_lock lock(mutex_);
    deliverLocked(line.substr(0, kMaxLine));
}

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
    std::unique_lock lock(mutex_);
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        if (!line_.empty())
            completeLocked();
        return traits_type::not_eof(c);
    }
    putLocked(traits_type::to_char_type(c));
    return c;
}

std::streamsize TTextDevice::xsputn(const char* s, std::streamsize n) {
    std::unique_lock lock(mutex_);
    for (std::streamsize i = 0; i < n; ++i)
        putLocked(s[i]);
    return n;
}

// A flush completes a pending partial line; std::endl's flush right after its
// line end finds the buffer empty and adds no blank line.
int TTextDevice::sync() {
    std::unique_lock lock(mutex_);
    if (!line_.empty())
        completeLocked();
    return 0;
}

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
