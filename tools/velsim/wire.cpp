/*
 * Builds the byte sequences the simulated radio sends: text lines, framed payloads and noise. Both
 * packet forms carry a check value, computed by textLine() over the base64 text and by znetFrame()
 * over the raw payload. The noise generator picks one of four shapes from the caller's random
 * source, and takes its raw bytes through junkByte() so that they are not read as line ends or
 * frame starts.
 */
#include "wire.h"

#include "codec/base64.h"

namespace velsim {
namespace {

constexpr uint8_t kFrameStart = 0x06;
constexpr uint8_t kFrameEnd = 0x04;
constexpr uint8_t kEscape = 0x05;
constexpr uint8_t kCr = 0x0D;

void appendEscaped(Bytes& out, uint8_t b) {
    // The byte itself follows the escape unchanged: 0x04 becomes 0x05 0x04, while 0x41 stays one
    // byte.
    if (b == kFrameEnd || b == kEscape || b == kFrameStart)
        out.push_back(kEscape);
    out.push_back(b);
}

// Junk that stays junk: no lower-case letters (every bootloader marker has
// some), no '?', no line ends and no frame start.
uint8_t junkByte(Rng& rng) {
    for (;;) {
        const auto b = static_cast<uint8_t>(rng.next());
        if (b == kCr || b == '\n' || b == kFrameStart || b == '?' || (b >= 'a' && b <= 'z'))
            continue;
        return b;
    }
}

} // namespace

bool looksLikeBootloaderText(std::string_view line) {
    static constexpr std::string_view kMarkers[] = {
        "xap2b-em250",
        "50 Bootloader",
        "EM250 Bootloader",
        "upload ebl",
        "run",
        "ebl info",
        "EM3587 Serial Bootloader",
        "EM3588 Serial Bootloader",
        "Bootloader",
        "** no app **",
        "??",
    };
    for (auto m : kMarkers)
        if (line.find(m) != std::string_view::npos)
            return true;
    return false;
}

Bytes textLine(std::string_view prefix, Bytes& payload, size_t tweakAt, uint8_t crcFlip,
               std::string_view suffix) {
    vel::TBase64 b64;
    std::string line;
    // The CRC depends on the payload, so each step encodes the line afresh. Stepping changes the
    // caller's payload too, wrapping from 255 to 0. With tweakAt past the end nothing can be
    // stepped, and the first line is kept whatever it contains.
    for (;;) {
        b64.encode(payload.data(), static_cast<uint32_t>(payload.size()));
        const uint8_t crc = vel::crc8(b64.text, static_cast<int16_t>(b64.textLen)) ^ crcFlip;
        line.assign(prefix);
        line.append(b64.text, b64.textLen);
        line.push_back(vel::hexDigit(crc >> 4));
        line.push_back(vel::hexDigit(crc));
        line.append(suffix);
        if (!looksLikeBootloaderText(line) || tweakAt >= payload.size())
            break;
        ++payload[tweakAt];
    }
    Bytes out(line.begin(), line.end());
    out.push_back(kCr);
    return out;
}

Bytes znetFrame(const Bytes& payload) {
    Bytes out{kFrameStart, kFrameStart};
    for (uint8_t b : payload)
        appendEscaped(out, b);
    // The checksum covers the payload before escaping and is escaped itself, as it may equal a
    // control byte.
    appendEscaped(out, vel::znetChecksum(payload.data(), payload.size()));
    out.push_back(kFrameEnd);
    return out;
}

Bytes noise(Rng& rng) {
    Bytes out;
    switch (rng.between(0, 3)) {
    case 0: { // junk text, ended as a line
        const uint32_t n = rng.between(1, 40);
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(junkByte(rng));
        out.push_back(kCr);
        break;
    }
    case 1: { // a frame broken off: a second frame start abandons it
        out = {kFrameStart, kFrameStart};
        const uint32_t n = rng.between(1, 30);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = junkByte(rng);
            // junkByte() lets these two through; here 0x04 would close the frame and 0x05 would
            // escape the byte after it, perhaps the frame start meant to break it off.
            if (b == kFrameEnd || b == kEscape)
                b = 0x07;
            out.push_back(b);
        }
        out.push_back(kFrameStart);
        break;
    }
    case 2: { // a telemetry line cut short: the receiver finds its CRC wrong
        out = {'W', 'S', '='};
        static constexpr char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        const uint32_t n = rng.between(4, 40);
        // sizeof counts the closing zero, so 37 - 2 = 35 is the index of the last character, '9'.
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(kUpper[rng.between(0, sizeof kUpper - 2)]));
        out.push_back(kCr);
        break;
    }
    default: // a lone frame start: the byte after it is dropped
        out = {kFrameStart, static_cast<uint8_t>('A' + rng.between(0, 25))};
        break;
    }
    return out;
}

} // namespace velsim
