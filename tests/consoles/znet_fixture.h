/*
 * Replaces the radio link, the window and the upload starter around ZNetConsole, so that its logic
 * runs without a port or a screen. What the console sends is kept in one list in order of sending;
 * what it shows is kept in memos and in maps by control name. Tests work the other direction by
 * building payloads with radioFrame() and handing them to the console. The sent list is not
 * emptied on its own, so checking a single step needs a clear first.
 */
#pragma once
// The radio console's logic with a recording sender, port and view.
#include <map>
#include <string>
#include <vector>

#include "consoles/znet_console.h"

namespace vel::test {

struct RadioSent {
    char kind; // 'Z' frame, 'E' radio command, 'P' radio packet, 'A' AT line, 'B' "BB", 'W' raw
    std::string text;
    uint8_t cm1 = 0, cm2 = 0;
    uint16_t par1 = 0, par2 = 0;
    bool unicast = false;
    uint64_t eui = 0;
};

class RecordingRadio : public RadioCommandSender {
  public:
    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override {
        // Takes exactly length bytes, so zero bytes inside the data stay visible to tests. Null
        // data gives an empty text.
        sent.push_back({'Z',
                        data ? std::string(reinterpret_cast<const char*>(data), size_t(length))
                             : std::string(),
                        cm1, cm2, par1, par2, unicast, eui});
    }
    int em250Command(uint64_t eui, uint16_t code) override {
        sent.push_back({'E', "", 0, 0, code, 0, false, eui});
        return 0;
    }
    int em250Packet(uint64_t eui, uint8_t cls, uint16_t code, uint8_t value, const uint8_t* data,
                    int length) override {
        sent.push_back({'P', std::string(reinterpret_cast<const char*>(data), size_t(length)), cls,
                        value, code, 0, false, eui});
        return 0;
    }
    int readInverterVid(uint64_t eui, uint8_t vid) override {
        // Uses a kind of its own, 'V', with vid as the only character of the text.
        sent.push_back({'V', std::string(1, char(vid)), 0, 0, 0, 0, false, eui});
        return 0;
    }
    int atCommand(std::string_view text) override {
        sent.push_back({'A', std::string(text)});
        return 0;
    }
    int bootloaderSwitch() override {
        sent.push_back({'B', "BB\r"});
        return 0;
    }
    int writeRaw(const uint8_t* bytes, int length) override {
        // A closed port records nothing and reports 0 bytes written. The other send methods record
        // whatever open says.
        if (!open)
            return 0;
        sent.push_back({'W', std::string(reinterpret_cast<const char*>(bytes), size_t(length))});
        return length;
    }
    bool portOpen() const override { return open; }
    int portBaud() const override { return baud; }
    // Counts each call, also one that sets the speed already in use, so tests can see needless
    // repeats.
    int setPortBaud(int b) override {
        baud = b;
        ++baudChanges;
        return 0;
    }
    void coordinatorBooted() override { ++boots; }
    uint64_t coordinatorEui() const override { return panEui; }

    std::vector<RadioSent> frames() const {
        std::vector<RadioSent> out;
        for (const auto& s : sent)
            if (s.kind == 'Z')
                out.push_back(s);
        return out;
    }
    // Joins the raw writes with nothing between them, so tests check the bytes and not how they
    // were split into calls.
    std::string raw() const {
        std::string out;
        for (const auto& s : sent)
            if (s.kind == 'W')
                out += s.text;
        return out;
    }

    std::vector<RadioSent> sent;
    bool open = true;
    int baud = 115200;
    int baudChanges = 0;
    int boots = 0;
    uint64_t panEui = 0;
};

class RecordingRadioView : public ZNetConsoleView {
  public:
    void memoLine(RadioMemo memo, std::string_view text) override {
        memos[memo].emplace_back(text);
    }
    void clearMemo(RadioMemo memo) override { memos[memo].clear(); }
    bool visible() const override { return shown; }
    void show() override { shown = true; }
    void hide() override { shown = false; }
    void setText(std::string_view control, std::string_view text) override {
        texts[std::string(control)] = std::string(text);
    }
    void setComboIndex(std::string_view control, int index) override {
        combos[std::string(control)] = index;
    }
    void setChecked(std::string_view control, bool on) override {
        checks[std::string(control)] = on;
    }
    void setShown(std::string_view control, bool on) override {
        shownControls[std::string(control)] = on;
    }
    void beep(int, int) override { ++beeps; }

    // Counts lines that contain the text, not occurrences within a line. It cannot be const
    // because operator[] adds an empty memo when none was written.
    int count(RadioMemo memo, std::string_view text) {
        int n = 0;
        for (const auto& l : memos[memo])
            n += l.find(text) != std::string::npos;
        return n;
    }
    bool has(RadioMemo memo, std::string_view text) { return count(memo, text) > 0; }
    int total() const {
        int n = 0;
        for (const auto& [m, lines] : memos)
            n += int(lines.size());
        return n;
    }

    bool shown = false;
    int beeps = 0;
    std::map<RadioMemo, std::vector<std::string>> memos;
    // As in the maps below, a control keeps just its last value. Reading through operator[] gives
    // an empty text, 0 or false for one never set.
    std::map<std::string, std::string> texts;
    std::map<std::string, int> combos;
    std::map<std::string, bool> checks;
    std::map<std::string, bool> shownControls;
};

class RecordingHost : public ZNetConsoleHost {
  public:
    int startXModem(const std::string& path, LineSink&) override {
        started.push_back(path);
        return result;
    }
    void hideXModemWindow() override { ++hides; }
    std::vector<std::string> started;
    int result = 0;
    int hides = 0;
};

// A ZNet payload as a radio sends it.
inline std::vector<uint8_t> radioFrame(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1,
                                       std::vector<uint8_t> data = {}, int claimed = -1) {
    // Eighteen header bytes, with the address and par1 stored lowest byte first: par1 = 0x0102
    // puts 0x02 in byte 10 and 0x01 in byte 11. Bytes 8, 9, 12 and 13 stay zero.
    std::vector<uint8_t> p(18);
    for (int i = 0; i < 8; ++i)
        p[size_t(i)] = uint8_t(eui >> (8 * i));
    p[10] = uint8_t(par1);
    p[11] = uint8_t(par1 >> 8);
    p[14] = cm1;
    p[15] = cm2;
    p[16] = 200;
    // A claim of 0 or more goes into the length byte as given, so a test can build a frame that
    // says 10 and carries 3. The default of -1 uses the real size, which has to stay below 256 to
    // fit.
    p[17] = uint8_t(claimed >= 0 ? claimed : int(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

} // namespace vel::test
