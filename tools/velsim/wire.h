#pragma once
// What the radio puts on the serial line: "WS="/"WZ=" text lines (URL-safe
// base64, two upper-case hexadecimal CRC-8 digits, CR), ZNet frames (0x06
// 0x06, escaped payload and checksum, 0x04) and, on request, line noise.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rng.h"

namespace velsim {

using Bytes = std::vector<uint8_t>;

// A text line for a payload. crcFlip 0 gives the right CRC; any other value
// is XORed into it. suffix follows the CRC (",S=<serial>" of the
// coordinator's heartbeat). The payload byte at tweakAt (one the receiver
// does not read) is stepped until the line cannot be taken for bootloader
// text, which the receiver looks for anywhere in a line ("run", ...).
Bytes textLine(std::string_view prefix, Bytes& payload, size_t tweakAt, uint8_t crcFlip = 0,
               std::string_view suffix = {});

// Whether the receiver would take a line for bootloader output or an old
// coordinator's "??" answer instead of a packet.
bool looksLikeBootloaderText(std::string_view line);

// A ZNet frame as the radio sends it.
Bytes znetFrame(const Bytes& payload);

// Noise between two lines: printable junk, a frame broken off, a line cut
// short, or a stray frame-start byte. Each leaves the receiver between lines
// again, so the next real line arrives whole.
Bytes noise(Rng& rng);

} // namespace velsim
