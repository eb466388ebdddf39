// Replies of inverters to VID reads and writes. A reply is matched to its
// request by the inverter (its record) and the VID it names; there is no
// sequence number and no time-out here: the consoles and the automatic
// firmware read ask again when they need to.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug.h"
#include "base/options.h"
#include "pan/zpanserver.h"

namespace vel {
namespace {

constexpr std::size_t kSizeOffset = 18;
constexpr std::size_t kVidOffset = 20;
constexpr std::size_t kValueOffset = 21;
constexpr uint8_t kVidRunState = '1';
constexpr uint8_t kVidFirmware = '6';
constexpr uint16_t kAlarmDisconnect = 0x0001;

bool panDebug() {
    return options().panServerDebug != 0;
}

// A value that reads as the number 0 ("0", " 0", "00"); text without digits
// does not.
bool readsAsZero(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end != text && v == 0;
}

// The reply's value, s - 2 bytes from offset 21, copied into the reply
// buffer; a size that claims more than the packet carries is cut to what
// arrived. Returns the number of value bytes copied.
int copyReplyValue(const TBase64& packet, int size, char* out, std::size_t room) {
    const std::size_t received =
        packet.size > kValueOffset ? std::size_t(packet.size) - kValueOffset : 0;
    const std::size_t n =
        std::min({static_cast<std::size_t>(std::max(size - 2, 0)), received, room - 1});
    std::memcpy(out, packet.bytes + kValueOffset, n);
    out[n] = '\0';
    return static_cast<int>(n);
}

} // namespace

void ZPanServer::handlePacketWS_ReadFromVID(TInverterRecord& record) {
    const int size = record.rawHeader[kSizeOffset];
    const uint8_t vid = record.rawHeader[kVidOffset];
    VEL_DEBUG(panDebug(), "handlePacketWS_ReadFromVID size=%d vid=%d", size, vid);
    if (size <= 2) {
        VEL_DEBUG(panDebug(), "error too small  size=%d", size);
        return;
    }
    copyReplyValue(rx_.b64, size, replyBuf_, sizeof replyBuf_);
    const uint32_t serial = record.serial();
    if (links_.radioConsole)
        links_.radioConsole->inverterVidReply(serial, vid, replyBuf_);
    if (links_.inverterConsole)
        links_.inverterConsole->vidReadReply(serial, vid, replyBuf_, size - 2);

    record.vidTable.values[vid] = replyBuf_;
    record.vidRead.clear();
    if (vid == kVidRunState && readsAsZero(replyBuf_)) {
        record.header.alarm |= kAlarmDisconnect;
        record.recomputeAndShow();
    }
    if (vid == kVidFirmware) {
        VEL_DEBUG(panDebug(), "VID_INVERTER_APP_FIRMWARE %s", replyBuf_);
        if (record.firmwareText != replyBuf_) {
            record.firmwareText = replyBuf_;
            VEL_DEBUG(panDebug(), "%s", replyBuf_);
            record.recomputeAndShow();
        }
    }
}

void ZPanServer::handlePacketWS_WriteVIDResponse(TInverterRecord& record) {
    VEL_DEBUG(panDebug(), "handlePacketWS_WriteVIDResponse %s", record.dump().c_str());
    const int size = record.rawHeader[kSizeOffset];
    const uint8_t vid = record.rawHeader[kVidOffset];
    copyReplyValue(rx_.b64, size, replyBuf_, sizeof replyBuf_);
    if (links_.inverterConsole)
        links_.inverterConsole->vidWriteAck(record.serial(), vid, replyBuf_, size);
    if (size < 3)
        return;
    record.vidWrite.clear();
    if (vid == kVidRunState && readsAsZero(replyBuf_)) {
        record.header.alarm |= kAlarmDisconnect;
        record.recomputeAndShow();
    }
}

} // namespace vel
