#pragma once
// What the receive front end knows about the line or frame it handles and
// about the IP gateway stream. The packet handlers and consoles read it; the
// fixed buffers are the sizes the radio and gateway formats allow.
#include <cstdint>

#include "codec/base64.h"
#include "inverter/packet_header.h"
#include "pan/rx_framer.h"

namespace vel {

struct PanRxState {
    // ZNet frames
    int32_t znetLength = 0; // length of the last frame handed on
    int32_t znetNew = 0;    // '1' (49) when it carried the "01" marker, else 0

    // IP gateway stream
    char ipLine[4096] = {}; // line being assembled, at most 4,095 characters
    uint32_t ipLineLen = 0;
    char ipWork[4096] = {};  // the current event's payload
    char ipOut[4096] = {};   // the line handed on
    bool ipAlive = false;    // a gateway line came within the last minute
    uint32_t ipIdleSecs = 0; // seconds since the last gateway line
    // Sender of the last IP event; byte 0 is the last octet of the dotted form.
    uint8_t sourceIp[4] = {};
    char sourceIpText[16] = {}; // "%d.%d.%d.%d" from byte 3 down to byte 0

    // The current line
    int32_t packetSource = 0;     // 0 serial port, 1 IP gateway stream
    char panSerialText[132] = {}; // digits after ",S=" of the last WZ line
    uint32_t panSerial = 0;       // the PAN coordinator's serial number
    char b64Text[1024] = {};      // base64 text, prefix and CRC removed
    int32_t b64TextLen = 0;
    TBase64 b64; // its decoded bytes and size
    // The packet header as parsed from the current payload, and the copy the
    // handlers use, whose bytes 8, 9, 10 and 12 name the IP gateway.
    PacketHeader scratchHeader;
    PacketHeader rxHeader;

    // 0 at start; 4 once the USB radio showed its bootloader; 2 after a
    // coordinator boot with automatic PAN boot handling.
    int32_t radioState = 0;
};

// What the front end has handled and dropped, for consoles and reports: a
// noisy radio shows CRC and checksum errors, a silent one shows nothing.
struct RxCounters {
    FramerCounters serial;   // the serial byte framer
    uint32_t lines = 0;      // lines taken by handlePacket
    uint32_t sizeErrors = 0; // line above 300 or body above 128 characters
    uint32_t bootloaderLines = 0;
    uint32_t crcErrors = 0;
    uint32_t unknownLines = 0;  // no kind, ignored
    uint32_t packets = 0;       // WS/WZ lines decoded and dispatched (all sources)
    uint32_t emptyPayloads = 0; // of those, base64 that decoded to nothing
    uint32_t frames = 0;        // ZNet frames taken
    uint32_t framesTooLong = 0; // old-layout frames over the 100-byte work copy
    uint32_t ipEvents = 0;
    uint32_t ipLines = 0;  // gateway lines handed to handlePacket
    uint32_t xmlLines = 0; // Ethernet gateway lines decoded
    uint32_t xmlIgnored = 0;
};

} // namespace vel
