// ZNet frames from the USB radio: newer-layout frames start with "01"; byte
// 14 of the payload names the packet type.
#include <cstring>

#include "base/debug.h"
#include "base/options.h"
#include "pan/hex_dump.h"
#include "pan/zpanserver.h"

namespace vel {
namespace {
constexpr int kTypeOffset = 14;
constexpr uint8_t kTypeTelemetry = 26;
constexpr uint8_t kTypeBootloaderKeepAlive = 52;
constexpr int32_t kNewLayout = '1';
} // namespace

void ZPanServer::handle_SerialData_packet_protocol(const uint8_t* frame, int length) {
    if (length < 0)
        return;
    rx_.znetLength = length;
    ++counters_.frames;
    const bool dump = rxHexDump_ && options().panServerDebug;
    if (dump)
        for (int offset = 0; offset < length; offset += 16)
            VEL_DEBUG(true, "%s", hexDumpRow(frame, length, offset).c_str());

    if (length >= 2 && frame[0] == '0' && frame[1] == '1') {
        VEL_DEBUG(dump, "**** RX NEW: %d", length);
        rx_.znetNew = kNewLayout;
        dispatchZNet(frame + 2, length - 2);
        return;
    }
    rx_.znetNew = 0;
    // Old-layout frames are handled from a 100-byte copy; a longer one would
    // be cut into a different frame, so it is dropped instead.
    if (length > static_cast<int>(sizeof znetWork_)) {
        ++counters_.framesTooLong;
        VEL_DEBUG(options().panServerDebug,
                  "ZPanServer::handle_SerialData_packet_protocol  error size=%d", length);
        return;
    }
    std::memset(znetWork_, 0, sizeof znetWork_);
    std::memcpy(znetWork_, frame, static_cast<std::size_t>(length));
    dispatchZNet(znetWork_, length);
}

void ZPanServer::dispatchZNet(const uint8_t* payload, int length) {
    // A payload too short to hold the type byte has no type; the consoles
    // still see it.
    if (length > kTypeOffset) {
        const uint8_t type = payload[kTypeOffset];
        if (type == kTypeTelemetry && links_.telemetry)
            links_.telemetry->handlePacket_Telemetry(payload, length);
        else if (type == kTypeBootloaderKeepAlive && links_.keepAlive)
            links_.keepAlive->handle_Bootloader_KeepAlive(payload, length);
    }
    if (links_.radioConsole)
        links_.radioConsole->znetPacket(payload, length);
    if (links_.inverterConsole)
        links_.inverterConsole->znetPacket(payload, length);
}

} // namespace vel
