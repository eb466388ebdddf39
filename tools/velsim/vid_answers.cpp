/*
 * Decodes one "WS=" command line and answers reads and writes of an inverter's variables with a
 * reply payload. The constructor indexes the site's serials, and answer() checks that index before
 * value() looks a serial up. A written text is kept under its serial and VID, so later reads of
 * that pair return it in place of the built-in value.
 */
#include "vid_answers.h"

#include <algorithm>
#include <cstring>

#include "codec/base64.h"

namespace velsim {
namespace {
constexpr uint8_t kClassInverter = 'c';
constexpr uint16_t kRead = 'V';
constexpr uint16_t kWrite = 'W';
constexpr std::size_t kHeader = 13;
constexpr std::size_t kMinReply = 42;
} // namespace

Bytes vidReply(uint32_t serial, uint8_t kind, uint8_t vid, std::string_view value) {
    // Zero padding holds short replies at 42 bytes: a value of up to 21 characters fits, one of 30
    // gives 51.
    Bytes p(std::max(kMinReply, 21 + value.size()), 0);
    for (int i = 0; i < 4; ++i) {
        p[static_cast<size_t>(i)] = static_cast<uint8_t>(serial >> (8 * i));
        p[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(kInverterUmac >> (8 * i));
    }
    p[18] = static_cast<uint8_t>(value.size() + 2);
    p[19] = kind;
    p[20] = vid;
    std::memcpy(p.data() + 21, value.data(), value.size());
    return p;
}

VidAnswers::VidAnswers(const Site& site) : site_(site) {
    for (int i = 0; i < site.size(); ++i)
        index_[site.inverter(i).serial] = i;
}

std::string VidAnswers::value(uint32_t serial, uint8_t vid) const {
    if (auto it = stored_.find({serial, vid}); it != stored_.end())
        return it->second;
    const Inverter& inv = site_.inverter(index_.at(serial));
    switch (vid) {
    case '6': // the application firmware text
        return "ZIZ" + std::to_string(static_cast<int>(inv.peakW)) + "_60 HV" +
               std::to_string(inv.fwMajor) + "." + (inv.fwMinor < 10 ? "0" : "") +
               std::to_string(inv.fwMinor);
    case '1': // running
        return "1";
    default:
        return "0";
    }
}

Bytes VidAnswers::answer(std::string_view line) {
    // "WS=", base64, two CRC digits.
    if (line.size() < 3 + 4 + 2 || line.substr(0, 3) != "WS=")
        return {};
    // The 5 left out are the prefix and the two CRC digits, so a 29-character line yields 24
    // characters of base64.
    const std::string b64(line.substr(3, line.size() - 5));
    uint8_t bytes[256];
    const uint32_t n = vel::base64Decode(b64.data(), static_cast<uint32_t>(b64.size()), bytes);
    if (n < kHeader || bytes[8] != kClassInverter)
        return {};
    uint32_t serial = 0;
    for (int i = 0; i < 4; ++i)
        serial |= uint32_t(bytes[i]) << (8 * i);
    if (!index_.count(serial))
        return {};
    // The code has its high byte first, unlike the serial above.
    const uint16_t code = static_cast<uint16_t>(bytes[9] << 8 | bytes[10]);
    const uint8_t vid = bytes[12];
    if (code == kRead) {
        ++reads_;
        return vidReply(serial, 'R', vid, value(serial, vid));
    }
    if (code == kWrite) {
        ++writes_;
        // A length byte larger than the decoded rest is cut to the bytes after the header, so no
        // undecoded byte enters the text.
        const std::size_t length = std::min<std::size_t>(bytes[11], n - kHeader);
        std::string text(reinterpret_cast<const char*>(bytes + kHeader), length);
        if (const auto nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
        stored_[{serial, vid}] = text;
        return vidReply(serial, 'W', vid, text);
    }
    return {};
}

} // namespace velsim
