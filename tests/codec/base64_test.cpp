#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/base64.h"

namespace {

const char* kExample = "vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA";

TEST(Base64Decode, WorkedExample) {
    vel::TBase64 b;
    EXPECT_EQ(b.decode(kExample), 39u);
    EXPECT_EQ(b.textLen, 52u);
    EXPECT_EQ(b.bytes[0], 0xBE);
    EXPECT_EQ(b.bytes[1], 0xA3);
    EXPECT_EQ(b.bytes[2], 0x8F);
    EXPECT_EQ(b.bytes[3], 0x06);
    EXPECT_EQ(vel::crc8(kExample, 52), 0xFF);
}

TEST(Base64Decode, ToleranceTable) {
    const struct {
        const char* text;
        uint32_t size;
        const char* bytes;
    } cases[] = {
        {"QQ==", 1, "A"},
        {"QUI=", 2, "AB"},
        {"QUJD", 3, "ABC"},
        {"- QUJD", 3, "ABC"},        // a leading "- " is skipped
        {"", 0, ""},                 // nothing to decode
        {"QUJ+", 0, ""},             // "+" is not URL-safe
        {"QU/D", 0, ""},             // nor is "/"
        {"QUJDQQ", 0, ""},           // 6 characters: the last group runs into the NUL
        {"QUJDQQ==QUJD", 4, "ABCA"}, // decoding stops after a padded group
        {"QUJD\xC3QUJ", 0, ""},      // a character above 0x7F fails the whole text
        {"Q===", 0, ""},             // "=" is not allowed in the second place
        {"QUJD-_-_", 6, "ABC\xfb\xff\xbf"},
    };
    for (const auto& c : cases) {
        vel::TBase64 b;
        EXPECT_EQ(b.decode(c.text), c.size) << c.text;
        EXPECT_EQ(std::memcmp(b.bytes, c.bytes, c.size), 0) << c.text;
    }
}

// The length is taken modulo 256 and decoding stops once that many
// characters are used up, even when the count is no multiple of four: a long
// text never decodes past its first (length mod 256) characters, so the
// 256-byte buffer cannot overflow whatever the text's length.
TEST(Base64Decode, LongTextsStopWithinTheBuffer) {
    const std::string group = "QUJD"; // "ABC"
    const struct {
        size_t groups;     // text of this many groups of four characters
        uint32_t expected; // bytes decoded
    } cases[] = {
        {63, 189},  // 252 characters: all of them
        {64, 0},    // 256: n is 0
        {65, 3},    // 260: n is 4, one group
        {85, 63},   // 340 (the longest encoding): n is 84, 21 groups
        {255, 189}, // 1,020: n is 252
    };
    for (const auto& c : cases) {
        std::string text;
        for (size_t i = 0; i < c.groups; ++i)
            text += group;
        vel::TBase64 b;
        EXPECT_EQ(b.decode(text.c_str()), c.expected) << text.size() << " characters";
        EXPECT_EQ(b.textLen, text.size());
    }
    // n of 258 % 256 = 2 is no multiple of four: one group, then it stops
    // rather than running on to the end of the text.
    std::string odd;
    for (int i = 0; i < 64; ++i)
        odd += group;
    odd += "QU";
    uint8_t out[256] = {};
    EXPECT_EQ(vel::base64Decode((odd + group).c_str(), 258, out), 3u);
}

TEST(Base64Decode, FiftyFourCharactersFail) {
    std::string t = std::string(kExample) + "AA";
    vel::TBase64 b;
    EXPECT_EQ(b.decode(t.c_str()), 0u);
}

TEST(Base64Decode, FailureKeepsOldBytes) {
    vel::TBase64 b;
    b.decode("QUJD");
    EXPECT_EQ(b.decode("+"), 0u);
    EXPECT_EQ(b.bytes[0], 'A');
}

TEST(Base64Encode, LengthsAndRoundTrip) {
    for (uint32_t n : {0u, 1u, 2u, 3u, 39u, 42u, 100u, 255u}) {
        uint8_t data[256];
        for (uint32_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(i * 37 + 11);
        vel::TBase64 b;
        const uint32_t chars = b.encode(data, n);
        EXPECT_EQ(chars, ((n + 2) / 3 * 4) % 256) << n;
        EXPECT_EQ(std::strlen(b.text), (n + 2) / 3 * 4) << n;
        vel::TBase64 d;
        if (n > 0 && n < 190) {
            EXPECT_EQ(d.decode(b.text), n) << n;
            EXPECT_EQ(std::memcmp(d.bytes, data, n), 0) << n;
        }
    }
    // The decoder takes the text length modulo 256: 340 characters read as 84.
    {
        uint8_t data[255] = {};
        vel::TBase64 e, d;
        e.encode(data, 255);
        EXPECT_EQ(d.decode(e.text), 63u);
    }
    vel::TBase64 b;
    uint8_t full[42] = {};
    EXPECT_EQ(b.encode(full, 42), 56u);
    EXPECT_EQ(std::strchr(b.text, '='), nullptr);
}

TEST(Base64Encode, MatchesWorkedExample) {
    vel::TBase64 b;
    b.decode(kExample);
    vel::TBase64 e;
    e.encode(b.bytes, b.size);
    EXPECT_STREQ(e.text, kExample);
}

TEST(Base64, AppendCharAndClear) {
    vel::TBase64 b;
    b.appendChar('Q');
    b.appendChar('Q');
    EXPECT_STREQ(b.text, "QQ");
    EXPECT_EQ(b.textLen, 2u);
    b.clear();
    EXPECT_EQ(b.textLen, 0u);
    EXPECT_EQ(b.text[0], '\0');
}

TEST(Base64, SummaryAndDump) {
    vel::TBase64 b;
    b.decode("QQo=");
    EXPECT_EQ(b.summary(), "Base64 binary=2 input=[QQo=]");
    EXPECT_EQ(b.dump(16), "QQo=\n\rQQo=\n\r01[41 A] 02[0A  ] \n\r\n\r");
    vel::TBase64 e;
    EXPECT_EQ(e.dump(16), "\n\r\n\r<Empty>\n\r\n\r");
    // The line break goes after the entry whose index equals the line length, once.
    uint8_t data[3] = {'a', 'b', 'c'};
    vel::TBase64 t;
    t.encode(data, 3);
    t.decode(t.text);
    EXPECT_EQ(t.dump(1), "YWJj\n\rYWJj\n\r01[61 a] \n\r02[62 b] 03[63 c] \n\r\n\r");
}

TEST(Crc8, CatalogueCheckValue) {
    EXPECT_EQ(vel::crc8("123456789", 9), 0xF4);
    EXPECT_EQ(vel::crc8("123456789", 0), 0x00);
    EXPECT_EQ(vel::crc8("123456789", -1), 0x00);
}

TEST(Hex, PairsDigitsAndChecksum) {
    EXPECT_EQ(vel::hexPairToByte('F', 'f'), 0xFF);
    EXPECT_EQ(vel::hexPairToByte('G', '1'), 0x01);
    EXPECT_EQ(vel::hexPairToByte('0', 'a'), 0x0A);
    EXPECT_EQ(vel::hexDigit(0x1C), 'C');
    EXPECT_EQ(vel::hexDigit(9), '9');
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(vel::znetChecksum(bytes, 3), 0xFA);
}

} // namespace
