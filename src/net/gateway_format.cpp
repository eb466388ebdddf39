#include "net/gateway_format.h"

#include <algorithm>
#include <cstring>

#include "base/debug.h"
#include "base/options.h"
#include "base/text.h"
#include "codec/byte_order.h"

namespace vel {
namespace {
constexpr std::size_t kPrefixLen = 3;
constexpr int kFlagsByte = 22;
constexpr uint8_t kFlagsKept = 0x1F; // bits 5, 6 and 7 cleared
constexpr int kCommandByte = 19;
constexpr int kGatewayBytes[4] = {8, 9, 10, 12};
constexpr int kTailBytes[3] = {39, 40, 41};
} // namespace

int TGateway::format_USB(std::string_view line, TRouterId& dest) {
    b64_.clear();
    std::memset(out_, 0, sizeof out_);
    outLen_ = 0;
    const std::size_t prefixLen = std::min(line.size(), kPrefixLen);
    std::memcpy(prefix_, line.data(), prefixLen);
    prefix_[prefixLen] = '\0';

    std::string_view text = line;
    bool isWs = false;
    if (line.size() >= kPrefixLen && line[0] == 'W' && line[2] == '=') {
        text = line.substr(kPrefixLen);
        isWs = line[1] == 'S';
    }
    const bool heartbeat = line.substr(0, kPrefixLen) == "WZ=";
    char buf[sizeof b64_.text] = {};
    std::memcpy(buf, text.data(), std::min(text.size(), sizeof buf - 1));
    b64_.decode(buf);
    // An undecodable text leaves no record: forwarding an all-zero one would
    // only send a packet of serial number 0.
    if (b64_.size == 0)
        return EmptyRecord;
    const uint32_t size = std::min<uint32_t>(b64_.size, sizeof b64_.bytes);
    std::memset(b64_.bytes + size, 0, sizeof b64_.bytes - size);
    const uint32_t serial = readLe32(b64_.bytes);

    // The gateway-emulation mode leaves a heartbeat as it came.
    const bool keepBytes = dest.mode == 0 && heartbeat;
    if (!keepBytes) {
        for (int i : kTailBytes)
            b64_.bytes[i] = 0;
        for (int i = 0; i < 4; ++i)
            b64_.bytes[kGatewayBytes[i]] = dest.gatewayId[i];
    }

    if (dest.filter && !dest.list.find(serial)) {
        VEL_DEBUG(options().panServerDebug, "Filter ignoring %u", serial);
        if (log_)
            log_(strf("Fwd %d filter ignoring Serial %u", dest.destination, serial));
        return Filtered;
    }
    if (dest.mode == 0) {
        if (isWs && b64_.bytes[kCommandByte] != kTelemetryCommand) {
            if (log_)
                log_(strf("Fwd %d ignoring [Not telem data] Serial %u", dest.destination, serial));
            return NotTelemetry;
        }
        if (!heartbeat)
            b64_.bytes[kFlagsByte] &= kFlagsKept;
    }

    // 42 bytes, padded with zeros when the record is shorter; a heartbeat
    // kept as it came keeps its bytes beyond that too.
    const uint32_t n = keepBytes ? std::max(kRecordBytes, size) : kRecordBytes;
    TBase64 enc;
    enc.encode(b64_.bytes, n);
    outLen_ = static_cast<uint32_t>(std::snprintf(out_, sizeof out_, "%s%.*s\r", prefix_,
                                                  static_cast<int>(enc.textLen), enc.text));
    return Formatted;
}

} // namespace vel
