/*
 * Models the receiving end of an XModem-CRC upload behind a text menu, without any I/O of its own.
 * feed takes the host's bytes and tick the passing of time; both return what goes back on the
 * line. feed gathers a block in buf_ and hands it to block, which checks, stores and answers it,
 * while tick sends the 'C' requests, drops a stalled block and produces the flood. They share the
 * mode, the partial block and the timers, so the times passed in must come from one clock that
 * never runs backwards. nextWake tells the caller when tick is next due.
 */
#include "usb_bootloader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "firmware/crc16.h"

namespace velsim {
namespace {

constexpr uint8_t kSoh = 0x01, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;
// SOH, block number, its complement, 128 data bytes and two CRC bytes: 1 + 1 + 1 + 128 + 2 = 133.
constexpr size_t kBlock = 133;
// A block that stops arriving for this long is dropped and refused.
constexpr double kStallSecs = 1.0;
// Gap between two bursts of the flood: 4 junk bytes every 5 ms are about 800 bytes a second.
constexpr double kFloodSecs = 0.005;
// Stray bytes: none of them an answer the sender acts on.
const BootBytes kJunk = {0x11, 0x7F, 'x', 0xFE};

BootBytes text(const char* s) {
    return BootBytes(s, s + std::strlen(s));
}

void append(BootBytes& to, const BootBytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Accepts only a whole decimal number from 1 to 1000000: empty text or trailing characters fail.
// The range is checked on the long, so the cast to int cannot overflow.
bool positive(const std::string& v, int& out) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str() || *end != '\0' || n < 1 || n > 1000000)
        return false;
    out = static_cast<int>(n);
    return true;
}

} // namespace

const char* const UsbBootloader::kMenu = "\r\nEM250 Bootloader v19 b09\r\n"
                                         "1. upload ebl\r\n"
                                         "2. run\r\n"
                                         "3. ebl info\r\n"
                                         "BL > ";
const char* const UsbBootloader::kAppLine = "\r\nAT=EM250 PAN COORDINATOR,BOOT=1\r\n";

// Collects the faults in a local copy, so out keeps its old value when an item is bad. The list
// nak=3,noise gives nak the value "3" and noise an empty one; nak without a number fails in
// positive.
bool parseBootFaults(const std::string& textList, BootFaults& out, std::string& error) {
    BootFaults f;
    if (textList != "none") {
        std::stringstream ss(textList);
        std::string item;
        while (std::getline(ss, item, ',')) {
            const auto eq = item.find('=');
            const std::string name = item.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
            bool ok = true;
            if (name == "no-c")
                f.noC = true;
            else if (name == "nak")
                ok = positive(value, f.nakBlock);
            else if (name == "nak-always")
                f.nakAlways = true;
            else if (name == "silence")
                f.silence = true;
            else if (name == "noise")
                f.noise = true;
            else if (name == "flood")
                f.flood = true;
            else if (name == "c-for-ack")
                f.cForAck = true;
            else if (name == "no-eot-ack")
                f.noEotAck = true;
            else if (name == "can")
                ok = positive(value, f.canBlock);
            else
                ok = false;
            if (!ok) {
                error = "bad bootloader fault: " + item;
                return false;
            }
        }
    }
    out = f;
    return true;
}

UsbBootloader::UsbBootloader(BootFaults faults, double cIntervalSecs)
    : f_(faults), cInterval_(cIntervalSecs) {}

BootBytes UsbBootloader::start() {
    mode_ = Mode::Menu;
    return text(kMenu);
}

// Runs each byte through the mode the byte before it left behind, so one chunk may hold a menu
// choice and what follows it. The answers are joined in order.
BootBytes UsbBootloader::feed(const uint8_t* bytes, size_t n, double now) {
    BootBytes out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        switch (mode_) {
        case Mode::Menu:
            if (c == '\r' || c == '\n') {
                append(out, text(kMenu));
            } else if (c == '1') {
                mode_ = Mode::Upload;
                started_ = false;
                expected_ = 1;
                nakDone_ = false;
                buf_.clear();
                received_.clear();
                uploadBytes_.assign(1, c);
                finished_ = false;
                accepted_ = 0;
                append(out, text("\r\nbegin upload\r\n"));
                // feed itself sends no 'C': this makes the next tick due at once.
                nextC_ = now; // the first request at once
            } else if (c == '2') {
                mode_ = Mode::App;
                append(out, text(kAppLine));
            } else if (c == '3') {
                append(out, text("\r\nebl image: VEL radio application 1.15\r\nBL > "));
            }
            break;
        case Mode::Upload:
            // Logged before it is judged, so uploadBytes_ also holds stray bytes, EOT and refused
            // blocks.
            uploadBytes_.push_back(c);
            lastByte_ = now;
            // EOT ends the upload only between blocks; inside one, 0x04 is ordinary content.
            if (buf_.empty() && c == kEot) {
                finished_ = true;
                mode_ = Mode::Menu;
                if (!f_.noEotAck) {
                    out.push_back(kAck);
                    append(out, text("\r\nSerial upload complete\r\n"));
                    append(out, text(kMenu));
                }
                break;
            }
            if (buf_.empty() && c != kSoh)
                break; // stray byte between blocks
            buf_.push_back(c);
            if (buf_.size() == kBlock)
                append(out, block(now));
            break;
        case Mode::Dead:
        case Mode::App:
            // After CAN CAN the bytes are still logged but get no answer; only start leads out of
            // this mode.
            if (mode_ == Mode::Dead)
                uploadBytes_.push_back(c);
            break;
        }
    }
    return out;
}

// Judges one full block; feed has already made sure that it begins with SOH. The checks run from
// the outside in: faults that hide the answer, then header and CRC, then the block number, then
// faults tied to one block. Data is stored only at the end, so a block answered with NAK or CAN
// never reaches received_.
BootBytes UsbBootloader::block(double now) {
    BootBytes out;
    const BootBytes b = std::move(buf_);
    // A moved-from vector has no guaranteed content, and feed takes an empty buf_ as the sign that
    // a new block may begin.
    buf_.clear();
    started_ = true;
    if (f_.flood) {
        flooding_ = true;
        nextFlood_ = now;
        return out;
    }
    if (f_.silence)
        return out;
    if (f_.noise)
        append(out, kJunk);
    const int number = b[1];
    const bool headerOk = b[2] == static_cast<uint8_t>(255 - number);
    const uint16_t crc = vel::crc16Xmodem(&b[3], 128);
    const bool crcOk = b[131] == (crc >> 8) && b[132] == (crc & 0xFF);
    if (!headerOk || !crcOk) {
        out.push_back(kNak);
        return out;
    }
    // The number on the wire is the count modulo 256: with expected_ at 257, a 0 is the resend of
    // block 256 and a 1 is the new block. A resend is acknowledged but not stored again, or the
    // file would hold its data twice.
    if (number == ((expected_ - 1) & 0xFF)) { // a resend of the block we have
        out.push_back(f_.cForAck ? static_cast<uint8_t>('C') : kAck);
        return out;
    }
    if (number != (expected_ & 0xFF)) {
        out.push_back(kNak);
        return out;
    }
    // Compared with the full count, not the wire number, so nak=257 does not hit block 1. nakDone_
    // lets the second arrival through.
    if (f_.nakAlways || (f_.nakBlock == expected_ && !nakDone_)) {
        nakDone_ = true;
        out.push_back(kNak);
        return out;
    }
    if (f_.canBlock == expected_) {
        out.push_back(kCan);
        out.push_back(kCan);
        mode_ = Mode::Dead;
        return out;
    }
    received_.insert(received_.end(), b.begin() + 3, b.begin() + 131);
    ++accepted_;
    ++expected_;
    out.push_back(f_.cForAck ? static_cast<uint8_t>('C') : kAck);
    return out;
}

BootBytes UsbBootloader::tick(double now) {
    BootBytes out;
    if (mode_ != Mode::Upload)
        return out;
    if (!started_ && !f_.noC && now >= nextC_) {
        out.push_back('C');
        nextC_ = now + cInterval_;
    }
    // A block cut short would otherwise swallow the start of its own resend. The NAK asks for that
    // resend, except under the faults that give no answers.
    if (!buf_.empty() && now - lastByte_ >= kStallSecs) {
        buf_.clear();
        if (!f_.silence && !flooding_)
            out.push_back(kNak);
    }
    if (flooding_ && now - nextFlood_ > 1.0)
        nextFlood_ = now; // after a long gap: no burst of the backlog
    // Catches up on the bursts due since the last call: a call 0.25 s late adds about 50 of them.
    while (flooding_ && now >= nextFlood_) {
        append(out, kJunk);
        nextFlood_ += kFloodSecs;
    }
    return out;
}

// Mirrors the conditions in tick: a timer added there must be added here too, or the caller sleeps
// past it. 1e300 stands for nothing to do.
double UsbBootloader::nextWake() const {
    double t = 1e300;
    if (mode_ != Mode::Upload)
        return t;
    if (!started_ && !f_.noC)
        t = nextC_;
    if (!buf_.empty())
        t = std::min(t, lastByte_ + kStallSecs);
    if (flooding_)
        t = std::min(t, nextFlood_);
    return t;
}

} // namespace velsim
