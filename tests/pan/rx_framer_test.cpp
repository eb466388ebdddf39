/*
 * Feeds raw radio bytes one at a time into vel::RxFramer and checks what reaches its sink: text
 * lines ended by CR or LF, and binary frames opened by two 0x06 bytes and closed by 0x04. Recorder
 * turns both callbacks into tagged strings in one list, so a single comparison covers content and
 * order. The table test uses a fresh framer for each case, while the length and counter tests keep
 * theirs so that its state can be read afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pan/rx_framer.h"

namespace {

// Records what the framer hands on as "L:<text>" and "F:<hex bytes>".
struct Recorder : vel::FramerSink {
    std::vector<std::string> out;
    void onTextLine(const char* line, int length) override {
        // This reads the byte just past length, so the framer must end the line with a zero that
        // length does not count.
        EXPECT_EQ(line[length], '\0');
        out.push_back("L:" + std::string(line, length));
    }
    void onZNetFrame(const uint8_t* p, int length) override {
        std::string s = "F:";
        for (int i = 0; i < length; ++i) {
            static const char* hex = "0123456789ABCDEF";
            s += hex[p[i] >> 4];
            s += hex[p[i] & 15];
        }
        out.push_back(s);
    }
};

std::vector<std::string> frame(const std::string& bytes) {
    Recorder r;
    vel::RxFramer f(r);
    for (unsigned char c : bytes)
        f.rxSerialByte(c);
    return r.out;
}

using V = std::vector<std::string>;
// One 0x06 byte. A frame opens with S + S, while a single S in text spoils the line.
const std::string S = "\x06";
// Builds the text from numbers because a 0x00 inside a string literal would end the std::string
// made from it.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

TEST(RxFramer, TextAndFrames) {
    const std::string l127(127, 'a');
    // Payload and checksum add up to 0 modulo 256: 01+02+03 is 06, so the checksum is FA. Text
    // literals are split where a letter such as b follows a hex escape, or it would be read as
    // another hex digit.
    const struct {
        const char* name;
        std::string in;
        V out;
    } cases[] = {
        {"CR ends a line", "abc\r", {"L:abc"}},
        {"LF ends a line", "abc\n", {"L:abc"}},
        {"CR LF gives one line", "abc\r\n", {"L:abc"}},
        {"empty lines are dropped", "\r\n\r\n", {}},
        {"unterminated line waits", "abc", {}},
        {"127 characters are a line", l127 + "\r", {"L:" + l127}},
        {"128 characters are dropped", l127 + "b\rok\r", {"L:ok"}},
        {"far overlong is dropped up to its end", std::string(300, 'x') + "\nok\r", {"L:ok"}},
        {"control bytes are skipped",
         std::string("a\x01\x04\x05"
                     "b\x7f\xff\r"),
         {"L:ab\x7f\xff"}},
        {"0x06 mid-line loses the line and the next byte", "abc" + S + "def\r", {"L:ef"}},
        {"0x06 then other byte returns to text", S + "Xyz\r", {"L:yz"}},
        {"frame", S + S + "\x01\x02\x03\xFA\x04", {"F:010203"}},
        {"escaped payload bytes stored once",
         S + S + "\x05\x04\x05\x05\x05\x06\x10\xE1\x04",
         {"F:04050610"}},
        {"escaped checksum", S + S + "\xFC\x05\x04\x04", {"F:FC"}},
        {"bad checksum drops the frame", S + S + B({0x01, 0x02, 0x03, 0x00, 0x04}), {}},
        {"0x06 inside a frame abandons it",
         S + S + "\x01\x02" + S + S + S + "\x07\xF9\x04",
         {"F:07"}},
        {"end byte with nothing stored", S + S + "\x04ok\r", {"L:ok"}},
        {"frame between text lines", "abc" + S + S + "\x01\xFF\x04" + "def\r", {"F:01", "L:def"}},
        {"frame then line", S + S + "\x09\xF7\x04WS=A\r", {"F:09", "L:WS=A"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame(c.in), c.out) << c.name;
}

TEST(RxFramer, FrameLengthLimit) {
    // 126 payload bytes and the checksum fill the 127 stored bytes.
    std::string payload(126, '\x41');
    // 126 * 0x41 is 8190, or 0x1FFE, so the low byte is FE and the checksum sent is 02. That is
    // not a control byte and needs no 0x05 in front.
    const auto sum = static_cast<uint8_t>(126 * 0x41);
    const std::string longest = S + S + payload + static_cast<char>(-sum) + "\x04";
    const V got = frame(longest);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 2u + 2 * 126);

    // One more byte abandons the frame; its rest is read as text.
    payload += '\x41';
    const auto sum2 = static_cast<uint8_t>(127 * 0x41);
    Recorder r;
    vel::RxFramer f(r);
    for (unsigned char c : S + S + payload + static_cast<char>(-sum2) + "\x04ok\r")
        f.rxSerialByte(c);
    EXPECT_EQ(r.out, V{"L:ok"});
    EXPECT_EQ(f.counters().framesTooLong, 1u);
    EXPECT_EQ(f.state(), vel::RxState::Text);
}

TEST(RxFramer, CountsWhatItDrops) {
    Recorder r;
    vel::RxFramer f(r);
    // In stream order: a line one character too long, "ab" cut off by a frame start, a frame whose
    // sum is 01 instead of 0, a frame given up at a 0x06, one good line and one good frame. Each
    // counter should therefore end at exactly 1.
    const std::string in = std::string(128, 'x') + "\r" + "ab" + S + S + B({0x01, 0x00, 0x04}) + S +
                           S + "\x01" + S + B({0x00}) + "ok\r" + S + S + "\x01\xFF\x04";
    for (unsigned char c : in)
        f.rxSerialByte(c);
    const auto& n = f.counters();
    EXPECT_EQ(n.overlongLines, 1u);
    EXPECT_EQ(n.linesBroken, 1u);
    EXPECT_EQ(n.frameChecksumErrors, 1u);
    EXPECT_EQ(n.framesAbandoned, 1u);
    EXPECT_EQ(n.lines, 1u);
    EXPECT_EQ(n.frames, 1u);
}

} // namespace
