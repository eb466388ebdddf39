/*
 * Checks the packet header in both directions: known field values parsed from a Base64 text, and a
 * parse and serialize round trip that must restore all 42 bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "codec/base64.h"
#include "inverter/packet_header.h"

TEST(PacketHeader, WorkedExampleFields) {
    vel::TBase64 b;
    // Must stop the test on failure, since parse reads the decoded bytes.
    ASSERT_EQ(b.decode("vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA"), 39u);
    const auto h = vel::PacketHeader::parse(b.bytes);
    EXPECT_EQ(h.serial, 110076862u);
    EXPECT_EQ(h.umac, 0x34C69A00u);
    EXPECT_EQ(h.rssi, 0x42);
    EXPECT_EQ(h.up, 2);
    EXPECT_EQ(h.size, 20);
    EXPECT_EQ(h.cmd, '0');
    EXPECT_EQ(h.state, 0x80);
    EXPECT_EQ(h.acPower, 49);
    EXPECT_EQ(h.acFreq, 59);
    EXPECT_EQ(h.acVolt, 240);
    EXPECT_EQ(h.tempC, 24);
    EXPECT_EQ(h.lifeW, 666);
    EXPECT_EQ(h.lifeK, 14);
    EXPECT_EQ(h.alarm, 0);
}

TEST(PacketHeader, SerializeRestoresWireBytes) {
    // The 42 values all differ and none is 0, so a swapped byte or one left unwritten in the
    // zeroed buffer shows up.
    uint8_t wire[42];
    for (int i = 0; i < 42; ++i)
        wire[i] = static_cast<uint8_t>(i * 29 + 3);
    uint8_t back[42] = {};
    vel::PacketHeader::parse(wire).serialize(back);
    EXPECT_EQ(std::memcmp(wire, back, 42), 0);
}
