/*
 * Sorts a byte stream into lines and frames with a two-state parser that push() advances by one
 * byte.
 */
#include "host_stream.h"

namespace velsim {
namespace {

constexpr uint8_t kTxFrameStart = 0x06;
constexpr uint8_t kTxEscape = 0x04;
constexpr uint8_t kTxFrameEnd = 0x05;
constexpr size_t kMaxFrame = 256;
constexpr size_t kMaxLine = 512;

} // namespace

HostStream::Got HostStream::push(uint8_t b) {
    // A finished item is cleared only now, so the caller could read it after the previous push().
    if (done_) {
        done_ = false;
        line_.clear();
        if (rx_ == Rx::Text)
            frame_.clear();
    }
    if (rx_ == Rx::Frame) {
        // An escaped byte skips the tests below and is stored as it is, even if it equals the end
        // byte.
        if (escape_) {
            escape_ = false;
        } else if (b == kTxEscape) {
            escape_ = true;
            return Got::Nothing;
        } else if (b == kTxFrameEnd) {
            rx_ = Rx::Text;
            if (frame_.empty())
                return Got::Nothing;
            frame_.pop_back(); // the checksum
            done_ = true;
            return Got::Frame;
        }
        if (frame_.size() < kMaxFrame)
            frame_.push_back(b);
        return Got::Nothing;
    }
    if (b == kTxFrameStart) {
        rx_ = Rx::Frame;
        escape_ = false;
        frame_.clear();
        line_.clear();
        return Got::Nothing;
    }
    if (b == '\r' || b == '\n') {
        // Makes CR LF end one line, not two.
        if (line_.empty())
            return Got::Nothing;
        done_ = true;
        return Got::Line;
    }
    if (line_.size() < kMaxLine)
        line_.push_back(static_cast<char>(b));
    return Got::Nothing;
}

} // namespace velsim
