#pragma once
// One radio packet both as URL-safe base64 text and as decoded bytes, with the
// line CRC and the hexadecimal helpers the radio lines use.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vel {

struct TBase64 {
    char text[1024];
    uint32_t textLen;
    uint8_t bytes[256];
    uint32_t size;
    int32_t debug;

    TBase64() { clear(); }
    void clear();

    // Copies a NUL-terminated text in and decodes it; returns size (0 = bad text).
    uint32_t decode(const char* in);
    // Writes the encoding of data[0..len) (len taken modulo 256) into text.
    uint32_t encode(const uint8_t* data, uint32_t len);
    uint32_t encodeBytes() { return encode(bytes, size); }
    void appendChar(char c);

    // "Base64 binary=<size> input=[<text>]"
    std::string summary() const;
    // The text, its control characters made visible, and the bytes listed.
    std::string dump(int lineLength) const;
};

// Decodes text of length n (taken modulo 256) into out; returns the number of
// bytes written, 0 when any group is malformed.
uint32_t base64Decode(const char* text, uint32_t n, uint8_t* out);

// CRC-8, polynomial 0x07, init 0, no reflection, no final XOR.
uint8_t crc8(const char* data, int16_t len);

uint8_t hexPairToByte(char high, char low);
char hexDigit(unsigned value);

// Two's complement of the 8-bit sum, so bytes + checksum sum to 0.
uint8_t znetChecksum(const uint8_t* data, std::size_t len);

} // namespace vel
