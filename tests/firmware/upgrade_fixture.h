/*
 * Stands in for both sides of the upgrade engine. Commands the engine sends pile up in
 * RecordingSender::sent in call order, and the text it shows piles up in the RecordingView lists,
 * so a test drives the engine first and asserts on the records afterwards. The other way round,
 * znetPayload builds raw bytes that a test parses with ZNetPacket::parse and hands to the engine.
 * The lists grow until a test clears them, so counts after a second upgrade include the first.
 */
#pragma once
// A PIC24 upgrade engine with a recording sender and view, and packets as
// the inverter's bootloader would send them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/pic24_upgrade.h"
#include "firmware/znet_packet.h"

namespace vel::test {

struct SentCommand {
    uint64_t eui;
    uint8_t cm1, cm2;
    uint16_t par1, par2;
    std::vector<uint8_t> data;
    bool unicast;
};

class RecordingSender : public ZNetSender {
  public:
    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override {
        // Copies the bytes, so the record outlives the caller's buffer. A null data gives an empty
        // vector whatever length says.
        sent.push_back({eui, cm1, cm2, par1, par2,
                        std::vector<uint8_t>(data, data + (data ? length : 0)), unicast});
    }
    // Returns copies in send order, a snapshot that later sends don't change. It is empty when
    // nothing matched, so check that before calling back().
    std::vector<SentCommand> of(uint8_t cm1) const {
        std::vector<SentCommand> out;
        for (const auto& s : sent)
            if (s.cm1 == cm1)
                out.push_back(s);
        return out;
    }
    std::vector<SentCommand> sent;
};

class RecordingView : public Pic24View {
  public:
    void memosLine(std::string_view t) override { memos.emplace_back(t); }
    void pic24Line(std::string_view t) override { pic24.emplace_back(t); }
    void activeLine(std::string_view t) override { active.emplace_back(t); }
    void progress(bool visible, int percent, std::string_view status) override {
        barVisible = visible;
        barPercent = percent;
        barStatus = std::string(status);
    }
    void telemText(std::string_view t) override { telem = std::string(t); }
    void playClick() override { ++clicks; }

    static bool has(const std::vector<std::string>& lines, std::string_view text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Counts matching lines, not matches: a line holding text twice adds one.
    static int count(const std::vector<std::string>& lines, std::string_view text) {
        int n = 0;
        for (const auto& l : lines)
            n += l.find(text) != std::string::npos;
        return n;
    }

    std::vector<std::string> memos, pic24, active;
    bool barVisible = false;
    int barPercent = 0;
    std::string barStatus, telem;
    int clicks = 0;
};

// A payload from eui with the given header fields and data.
inline std::vector<uint8_t> znetPayload(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1,
                                        uint16_t par2, std::vector<uint8_t> data = {},
                                        uint8_t status = 0) {
    // Multi-byte header fields go low byte first: par1 = 60000 (0xEA60) is stored as 0x60, 0xEA.
    std::vector<uint8_t> p(18);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(eui >> (8 * i));
    p[8] = 2;
    p[9] = 2;
    p[10] = static_cast<uint8_t>(par1);
    p[11] = static_cast<uint8_t>(par1 >> 8);
    p[12] = static_cast<uint8_t>(par2);
    p[13] = static_cast<uint8_t>(par2 >> 8);
    p[14] = cm1;
    p[15] = cm2;
    p[16] = status;
    // One byte holds the length, so data should stay within 255 bytes for the header to agree with
    // what follows it.
    p[17] = static_cast<uint8_t>(data.size());
    p.resize(18 + data.size());
    std::copy(data.begin(), data.end(), p.begin() + 18);
    return p;
}

} // namespace vel::test
