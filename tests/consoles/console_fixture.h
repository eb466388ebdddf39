/*
 * Replaces both interfaces the inverter console talks to, so that a test can compare what it sent
 * and what it displayed. Each outgoing command becomes one record in a list, in call order, and
 * each display call updates lists or maps keyed by memo or control name. Nothing here answers a
 * command, so a test has to feed replies to the console itself.
 */
#pragma once
// The inverter console's logic with a recording sender and view.
#include <map>
#include <string>
#include <vector>

#include "consoles/inverter_console.h"

namespace vel::test {

// One shape serves all four kinds; fields a kind has no use for stay zero or empty.
struct SentRequest {
    char kind; // 'R' read, 'W' write, 'C' run command, 'Z' ZNet frame
    uint8_t vid = 0;
    std::string text;
    uint8_t cm1 = 0, cm2 = 0;
    uint16_t par1 = 0, par2 = 0;
    bool unicast = false;
    uint64_t eui = 0;
};

class RecordingCommands : public InverterCommandSender {
  public:
    void readVid(const InverterMac& mac, uint8_t vid) override {
        sent.push_back({'R', vid, "", 0, 0, 0, 0, false, mac.value()});
    }
    void writeVid(const InverterMac& mac, uint8_t vid, std::string_view text) override {
        sent.push_back({'W', vid, std::string(text), 0, 0, 0, 0, false, mac.value()});
    }
    void runCommand(const InverterMac& mac, uint16_t code, uint8_t value) override {
        // Only the low 8 bits of the code are kept, so 0x0102 would be recorded as 0x02. The value
        // becomes a one-character text.
        sent.push_back({'C', static_cast<uint8_t>(code), std::string(1, char(value)), 0, 0, 0, 0,
                        false, mac.value()});
    }
    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override {
        // Null data is recorded as an empty text whatever the length says. Otherwise the length
        // decides, so zero bytes inside the data are kept.
        sent.push_back({'Z', 0,
                        data ? std::string(reinterpret_cast<const char*>(data), size_t(length))
                             : std::string(),
                        cm1, cm2, par1, par2, unicast, eui});
    }
    std::vector<SentRequest> sent;
};

class RecordingConsoleView : public InverterConsoleView {
  public:
    void memoLine(ConsoleMemo memo, std::string_view text) override {
        memos[memo].emplace_back(text);
    }
    void clearMemo(ConsoleMemo memo) override { memos[memo].clear(); }
    std::vector<std::string> memoLines(ConsoleMemo memo) override { return memos[memo]; }
    int activePage() const override { return page; }
    void setText(std::string_view control, std::string_view text) override {
        texts[std::string(control)] = std::string(text);
    }
    void setComboIndex(std::string_view control, int index) override {
        combos[std::string(control)] = index;
    }
    void setCaption(std::string_view c) override { caption = std::string(c); }

    // Matches any part of a line. Not const, because memos[memo] inserts an empty list for a memo
    // not used yet.
    bool has(ConsoleMemo memo, std::string_view text) {
        for (const auto& l : memos[memo])
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Counts matching lines, not matches: a line that holds the text twice adds 1.
    int count(ConsoleMemo memo, std::string_view text) {
        int n = 0;
        for (const auto& l : memos[memo])
            n += l.find(text) != std::string::npos;
        return n;
    }

    // Tests set this directly to choose the page that activePage() reports.
    int page = 1;
    std::map<ConsoleMemo, std::vector<std::string>> memos;
    std::map<std::string, std::string> texts;
    std::map<std::string, int> combos;
    std::string caption;
};

} // namespace vel::test
