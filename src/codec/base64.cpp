/*
 * Converts between bytes and base64 text with lookup tables built at compile time, and adds small
 * checksum and hex helpers. TBase64 keeps text and bytes in fixed buffers: decode() stores a copy
 * of its input and the bytes it yields, while encode() rewrites only the text and its length.
 * Lengths given to the conversions are taken modulo 256, so 256 counts as 0.
 */
#include "codec/base64.h"

#include <array>
#include <cstring>

#include "base/debug.h"
#include "base/options.h"

namespace vel {
namespace {

// The position is the 6-bit value, with '-' as 62 and '_' as 63; '+' and '/' therefore decode as
// bad characters.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Both marks are negative, so a "< 0" test refuses padding as well, while a comparison with kBad
// lets it through.
constexpr int8_t kPad = -2;
constexpr int8_t kBad = -1;

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = kBad;
    for (int i = 0; i < 64; ++i)
        t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    t['='] = kPad;
    return t;
}
constexpr auto kDecode = makeDecodeTable();

// Each entry is the CRC of one byte, highest bit first, with polynomial 0x07. Entry 1 is 0x07:
// seven shifts bring the bit to 0x80, and the eighth pushes it out and XORs in 0x07.
constexpr std::array<uint8_t, 256> makeCrcTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int b = 0; b < 8; ++b)
            c = static_cast<uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kCrc = makeCrcTable();

// Any other character counts as 0, so the result does not tell a wrong digit from '0'.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

} // namespace

void TBase64::clear() {
    std::memset(text, 0, sizeof text);
    std::memset(bytes, 0, sizeof bytes);
    textLen = 0;
    size = 0;
    debug = 0;
}

uint32_t base64Decode(const char* in, uint32_t n, uint8_t* out) {
    n %= 256;
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    if (s[0] == '-' && s[1] == ' ')
        s += 2;
    if (n == 0)
        return 0;
    uint32_t written = 0;
    int remaining = static_cast<int>(n);
    for (;;) {
        // Characters are checked one by one before the next is read, so a terminator, which the
        // table marks kBad, ends the group there. A bad character makes the result 0 even if
        // earlier groups have already written to out.
        const int8_t x0 = kDecode[s[0]];
        if (x0 < 0)
            return 0;
        const int8_t x1 = kDecode[s[1]];
        if (x1 < 0)
            return 0;
        const int8_t x2 = kDecode[s[2]];
        if (x2 == kBad)
            return 0;
        const int8_t x3 = kDecode[s[3]];
        if (x3 == kBad)
            return 0;
        remaining -= 4;
        s += 4;
        // Four 6-bit values make three bytes: "TWFu" is 19, 22, 5, 46 and gives 77, 97, 110.
        // Padding in third place leaves one byte, in fourth place two.
        out[written++] = static_cast<uint8_t>(x0 << 2 | x1 >> 4);
        if (x2 != kPad) {
            out[written++] = static_cast<uint8_t>(((x1 << 4) & 0xF0) | x2 >> 2);
            if (x3 != kPad)
                out[written++] = static_cast<uint8_t>(((x2 << 6) & 0xC0) | x3);
        }
        // Padding ends the data, so whatever follows it is ignored.
        if (*s == 0 || remaining <= 0 || x3 == kPad)
            return written;
    }
}

uint32_t TBase64::decode(const char* in) {
    // Longer input is cut so that the terminator still fits.
    const size_t len = strnlen(in, sizeof text - 1);
    std::memcpy(text, in, len);
    text[len] = '\0';
    textLen = static_cast<uint32_t>(len);
    size = base64Decode(text, textLen, bytes) % 256;
    return size;
}

uint32_t TBase64::encode(const uint8_t* data, uint32_t len) {
    len %= 256;
    // The zeroes also terminate the result, as the code below writes no '\0'.
    std::memset(text, 0, sizeof text);
    uint32_t o = 0;
    uint32_t i = 0;
    for (; i + 3 <= len; i += 3) {
        const uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        text[o++] = kAlphabet[b0 >> 2];
        text[o++] = kAlphabet[((b0 << 4) & 0x30) | (b1 >> 4)];
        text[o++] = kAlphabet[((b1 << 2) & 0x3C) | (b2 >> 6)];
        text[o++] = kAlphabet[b2 & 0x3F];
    }
    // The missing low bits are zero and '=' fills the group: 0x4D 0x61 becomes "TWE=", and 0x4D
    // alone "TQ==".
    if (len - i == 2) {
        const uint8_t b0 = data[i], b1 = data[i + 1];
        text[o++] = kAlphabet[b0 >> 2];
        text[o++] = kAlphabet[((b0 << 4) & 0x30) | (b1 >> 4)];
        text[o++] = kAlphabet[(b1 << 2) & 0x3C];
        text[o++] = '=';
    } else if (len - i == 1) {
        const uint8_t b0 = data[i];
        text[o++] = kAlphabet[b0 >> 2];
        text[o++] = kAlphabet[(b0 << 4) & 0x30];
        text[o++] = '=';
        text[o++] = '=';
    }
    textLen = o;
    if (debug) {
        VEL_DEBUG(true, "doBase64Encode()=%u size=%u%s", o % 256, len,
                  std::string(reinterpret_cast<const char*>(data), len).c_str());
        if (len != 42)
            VEL_DEBUG(true, "*** SIZE 42 WARNING *** base64 size=%u but should be 42", len);
    }
    return o % 256;
}

void TBase64::appendChar(char c) {
    // The last byte is kept for the terminator; once the buffer is full, further characters are
    // dropped silently.
    if (textLen >= sizeof text - 1)
        return;
    text[textLen++] = c;
    text[textLen] = '\0';
}

std::string TBase64::summary() const {
    std::string s = strf("Base64 binary=%u input=[", size);
    s += text;
    s += "]";
    return s;
}

// Writes the text as it is, then again with control characters as decimal numbers (a tab as
// "[09]"), then the bytes numbered from 1. The byte part goes by size, which encode() leaves
// unchanged.
std::string TBase64::dump(int lineLength) const {
    std::string s(text);
    s += "\n\r";
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 32)
            s += strf("[%-2.2d]", c);
        else
            s += static_cast<char>(c);
    }
    s += "\n\r";
    if (size == 0) {
        s += "<Empty>";
    } else {
        for (uint32_t i = 0; i < size; ++i) {
            const uint8_t b = bytes[i];
            s += strf("%-2.2d[%-2.2X %c] ", static_cast<int>(i + 1), b, b < 32 ? ' ' : b);
            if (static_cast<int>(i + 1) == lineLength)
                s += "\n\r";
        }
    }
    s += "\n\r\n\r";
    return s;
}

// Starts from 0, so an empty or negative length gives 0 and leading zero bytes do not change the
// result.
uint8_t crc8(const char* data, int16_t len) {
    uint8_t crc = 0;
    for (int16_t i = 0; i < len; ++i)
        crc = kCrc[crc ^ static_cast<uint8_t>(data[i])];
    return crc;
}

uint8_t hexPairToByte(char high, char low) {
    return static_cast<uint8_t>(hexValue(high) * 16 + hexValue(low));
}

// Only the low four bits count: 0x1A gives 'A'.
char hexDigit(unsigned value) {
    return "0123456789ABCDEF"[value & 0x0F];
}

uint8_t znetChecksum(const uint8_t* data, std::size_t len) {
    uint8_t sum = 0;
    for (std::size_t i = 0; i < len; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    // The negated sum brings data plus checksum to 0 modulo 256: 0x10 and 0x20 add up to 0x30 and
    // give 0xD0.
    return static_cast<uint8_t>(-sum);
}

} // namespace vel
