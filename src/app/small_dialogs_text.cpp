/*
 * Produces the text lines of a Base64 decode and answers questions about style names from one
 * fixed table. The decoder works chunk by chunk into a local buffer and shows the result as hex
 * and as characters; the style functions both read kStyles, so names and dark flags cannot drift
 * apart.
 */
#include "app/small_dialogs_text.h"

#include <algorithm>
#include <cstdint>

#include "base/debug.h"
#include "base/text.h"
#include "codec/base64.h"

namespace vel {
namespace {

// The packet codec decodes at most 255 characters per call; longer texts
// go through it in whole groups of four.
constexpr uint32_t kChunk = 252;

struct Style {
    const char* name;
    bool dark;
};

const Style kStyles[] = {
    {"Aqua Light Slate", false},
    {"Glow", true},
    {"Glossy", true},
    {"Iceberg Classico", false},
    {"Lavender Classico", false},
    {"Sky", false},
    {"Slate Classico", false},
    {"Tablet Dark", true},
    {"Tablet Light", false},
    {"Windows10", false},
    {"Windows10 Blue", false},
    {"Windows10 Dark", true},
    {"Windows10 Green", false},
    {"Windows10 Purple", false},
    {"Windows10 SlateGray", true},
    {"Amakrits", true},
    {"Amethyst Kamri", false},
    {"Aqua Graphite", true},
    {"Auric", true},
    {"Carbon", true},
    {"Charcoal Dark Slate", true},
    {"Cobalt XEMedia", true},
    {"Cyan Dusk", true},
    {"Cyan Night", true},
    {"Emerald Light Slate", false},
    {"Golden Graphite", true},
    {"Light", false},
    {"Luna", false},
    {"Obsidian", true},
    {"Onyx Blue", true},
    {"Ruby Graphite", true},
    {"Sapphire Kamri", false},
    {"Silver", false},
    {"Smokey Quartz Kamri", false},
    {"Turquoise Gray", true},
};

} // namespace

std::vector<std::string> base64ConsoleDecode(const std::string& text) {
    std::vector<std::string> lines{"", dateTimeStamp(false), text};
    // Checked before decoding, as the limit also bounds what goes into the fixed buffer: Base64
    // gives three bytes for four characters, so 1023 characters stay well below 1024 bytes.
    if (text.size() > kBase64ConsoleMaxText) {
        lines.push_back(strf("Refused: %zu characters; the console decodes at most %zu.",
                             text.size(), kBase64ConsoleMaxText));
        return lines;
    }
    uint8_t bytes[1024];
    uint32_t size = 0;
    const uint32_t n = static_cast<uint32_t>(text.size());
    // A text of 300 characters goes through as 252 and then 48; each part is written behind the
    // bytes already decoded. Empty text skips the loop and gives size 0.
    for (uint32_t at = 0; at < n; at += kChunk) {
        const uint32_t part =
            base64Decode(text.c_str() + at, std::min(kChunk, n - at), bytes + size);
        if (part == 0) { // a malformed group anywhere spoils the packet
            // Dropping the earlier chunks too makes the result all or nothing.
            size = 0;
            break;
        }
        size += part;
    }
    lines.push_back(strf("decoded size=%u", size));
    if (size != 0) {
        std::string hex = "b64=";
        std::string chars;
        for (uint32_t i = 0; i < size; ++i) {
            hex += strf("[%2.2X]", bytes[i]);
            // Byte 65 shows as "A" and byte 10 as "[0A]"; bytes from 127 up go out unchanged.
            chars += bytes[i] < 32 ? strf("[%2.2X]", bytes[i]) : std::string(1, char(bytes[i]));
        }
        lines.push_back(hex);
        lines.push_back(chars);
    }
    return lines;
}

const std::vector<std::string>& styleNames() {
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const Style& s : kStyles)
            v.emplace_back(s.name);
        return v;
    }();
    return names;
}

// The match is exact, including case: "Glow" is dark, "glow" is unknown.
bool styleIsDark(const std::string& name) {
    for (const Style& s : kStyles)
        if (name == s.name)
            return s.dark;
    return false;
}

} // namespace vel
