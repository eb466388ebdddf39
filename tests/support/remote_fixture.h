/*
 * Test doubles that stand between the remote tools and the outside: nothing is transmitted or
 * drawn. The sender turns each call into one record and appends it, so a test can check what was
 * asked for and in what order. The view gathers memo lines and beeps, but keeps only the latest
 * value of each caption and of the signal reading. A test drives the tools, then reads the public
 * fields or searches the memos.
 */
#pragma once
// The radio console's remote tools with a recording sender and view.
#include <map>
#include <string>
#include <vector>

#include "consoles/radio_remote_tools.h"

namespace vel::test {

// One record shape for three kinds of call; fields a kind does not use stay zero, false or empty.
// The sender fills it by position, so the field order matters.
struct RemoteSent {
    char kind; // 'Z' ZNet frame, 'P' radio packet, 'V' inverter VID read
    uint64_t eui = 0;
    uint8_t cm1 = 0, cm2 = 0;    // 'P': cm1 the class; 'V': cm1 the VID
    uint16_t par1 = 0, par2 = 0; // 'P': par1 the code
    bool unicast = false;
    std::string data;
};

class RecordingRadioSender : public RemoteCommandSender {
  public:
    void sendZNet(uint64_t eui, uint8_t cm1, uint8_t cm2, uint16_t par1, uint16_t par2,
                  const uint8_t* data, int length, bool unicast) override {
        sent.push_back({'Z', eui, cm1, cm2, par1, par2, unicast, bytes(data, length)});
    }
    void radioPacket(uint64_t eui, uint8_t cls, uint16_t code, const uint8_t* data,
                     int length) override {
        sent.push_back({'P', eui, cls, 0, code, 0, false, bytes(data, length)});
    }
    void readInverterVid(uint64_t eui, uint8_t vid) override {
        sent.push_back({'V', eui, vid, 0, 0, 0, false, {}});
    }
    // Copies the data, so a record does not depend on the caller's buffer. A null pointer gives an
    // empty string whatever the length.
    static std::string bytes(const uint8_t* data, int length) {
        return data ? std::string(reinterpret_cast<const char*>(data), size_t(length))
                    : std::string();
    }
    std::vector<RemoteSent> sent;
};

class RecordingRemoteView : public RemoteToolsView {
  public:
    void line(RemoteMemo memo, std::string_view text) override { lines[memo].emplace_back(text); }
    void rssi(bool visible, int value) override {
        rssiVisible = visible;
        rssiValue = value;
    }
    void beep(int hz, int ms) override { beeps.push_back({hz, ms}); }
    void em250FirmwareText(std::string_view t) override { em250Text = t; }
    void p24FirmwareText(std::string_view t) override { p24Text = t; }
    void reportInterval(std::string_view edit, std::string_view caption) override {
        intervalEdit = edit;
        intervalCaption = caption;
    }
    void dashboard(std::string_view t) override { dash = t; }
    void routerCaption(std::string_view t) override { router = t; }
    void geoMuteCaption(std::string_view t) override { geoCaption = t; }

    bool has(RemoteMemo memo, std::string_view text) const {
        // find() instead of the index operator, which would add an empty memo and is not allowed
        // in a const method.
        const auto it = lines.find(memo);
        if (it == lines.end())
            return false;
        for (const auto& l : it->second)
            if (l == text)
                return true;
        return false;
    }
    // Like has(), but a line counts when the text occurs anywhere in it.
    bool hasPart(RemoteMemo memo, std::string_view part) const {
        const auto it = lines.find(memo);
        if (it == lines.end())
            return false;
        for (const auto& l : it->second)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::map<RemoteMemo, std::vector<std::string>> lines;
    bool rssiVisible = false;
    // Stays -1 until rssi() is first called.
    int rssiValue = -1;
    std::vector<std::pair<int, int>> beeps;
    std::string em250Text, p24Text, intervalEdit, intervalCaption, dash, router, geoCaption;
};

} // namespace vel::test
