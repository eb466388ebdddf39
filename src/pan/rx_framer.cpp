/*
 * Sorts a serial byte stream into text lines and checksummed frames, one byte per call, with
 * rxState choosing how the byte is read. Lines and frames share rxBuf and rxPos, so a frame start
 * discards an unfinished line. The sink is called from within rxSerialByte with a pointer into
 * rxBuf, which later bytes overwrite. Dropped input shows up in the counters, not at the sink.
 */
#include "pan/rx_framer.h"

#include <cstring>

#include "base/debug.h"
#include "base/options.h"

namespace vel {

RxFramer::RxFramer(FramerSink& sink) : sink_(sink) {}

void RxFramer::rxSerialByte(uint8_t b) {
    switch (rxState) {
    case RxState::Text:
        if (b == kFrameStart) {
            if (rxPos > 0 || rxOverlong)
                ++counters_.linesBroken;
            rxState = RxState::FrameStart;
            rxPos = 0;
            rxSum = 0;
            rxOverlong = false;
            std::memset(rxBuf, 0, sizeof rxBuf);
        } else {
            textByte(b);
        }
        return;
    case RxState::FrameStart:
        if (b == kFrameStart) {
            rxState = RxState::InFrame;
            rxPos = 0;
            rxSum = 0;
            rxEscape = false;
        } else {
            // A lone 0x06 was noise: back to text, the byte after it is lost.
            rxState = RxState::Text;
            rxEscape = false;
        }
        return;
    case RxState::InFrame:
        frameByte(b);
        return;
    }
}

void RxFramer::textByte(uint8_t b) {
    if (b == '\r' || b == '\n') {
        if (rxOverlong) {
            ++counters_.overlongLines;
        } else if (rxPos > 0) {
            // In a CR LF pair the CR hands the line on and the LF finds rxPos at 0, so no empty
            // line follows.
            ++counters_.lines;
            sink_.onTextLine(reinterpret_cast<const char*>(rxBuf), rxPos);
        }
        rxPos = 0;
        rxOverlong = false;
        return;
    }
    if (b < 0x20 || rxOverlong)
        return;
    // The 128th character marks the line overlong, and the rest is skipped up to CR or LF. The
    // limit also keeps rxPos within int8_t and leaves rxBuf[127] for the NUL.
    if (rxPos >= kMaxLine) {
        rxOverlong = true;
        return;
    }
    rxBuf[rxPos++] = b;
    rxBuf[rxPos] = 0;
}

void RxFramer::frameByte(uint8_t b) {
    if (!rxEscape) {
        if (b == kFrameStart) {
            ++counters_.framesAbandoned;
            toText();
            return;
        }
        if (b == kFrameEnd) {
            frameEnd();
            return;
        }
        if (b == kEscape) {
            rxEscape = true;
            return;
        }
    }
    // An escaped byte skips the tests above and is stored as it is; the escape byte itself is
    // neither stored nor summed.
    rxEscape = false;
    if (rxPos >= kMaxFrame) {
        ++counters_.framesTooLong;
        toText();
        return;
    }
    rxBuf[rxPos++] = b;
    rxSum = static_cast<uint8_t>(rxSum + b);
}

void RxFramer::frameEnd() {
    // Both values are copied first because toText clears them; it leaves rxBuf alone, so the
    // payload is still there for the sink.
    const int stored = rxPos;
    const uint8_t sum = rxSum;
    toText();
    if (stored == 0)
        return;
    // The checksum makes the byte sum of payload and checksum 0; a frame
    // that fails it was damaged on the line and would be dispatched as
    // something it is not.
    if (sum != 0) {
        ++counters_.frameChecksumErrors;
        VEL_DEBUG(options().panServerDebug, "ZNet checksum error sum=%d size=%d", sum, stored - 1);
        return;
    }
    ++counters_.frames;
    // Payload 01 02 with checksum FD sums to 0x100, which is 0 in eight bits; three bytes are
    // stored and a length of 2 is passed.
    sink_.onZNetFrame(rxBuf, stored - 1);
}

void RxFramer::toText() {
    rxState = RxState::Text;
    rxPos = 0;
    rxSum = 0;
}

} // namespace vel
