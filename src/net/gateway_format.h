#pragma once
// Reformats one accepted radio line for one forward destination: the line's
// record is decoded, cleaned of fields that only mean something here, checked
// against the destination's filter and mode, and encoded again as a
// 60-character line (prefix, 56 base64 characters, CR; no CRC).
//
// Mode 0 emulates the reference gateway: only telemetry "WS=" packets and
// heartbeats go out, and telemetry loses three flag bits of byte 22. A
// heartbeat's byte 22 is part of its node's serial number, so heartbeats go
// out in mode 0 with their bytes as received. Mode 1 sends every packet.
#include <cstdint>
#include <functional>
#include <string_view>

#include "codec/base64.h"
#include "net/router_id.h"

namespace vel {

class TGateway {
  public:
    enum Result : int {
        Formatted = 0,
        NotTelemetry = 1, // mode 0, a "WS=" packet that is not telemetry
        Filtered = 2,     // the filter is on and does not list the serial
        EmptyRecord = 3,  // the base64 text decoded to nothing: nothing to send
    };
    static constexpr uint32_t kRecordBytes = 42;
    static constexpr uint8_t kTelemetryCommand = '0';

    // Lines for the forward log ("TCP-FWD.LOG"), written only while it is on.
    using LogLine = std::function<void(std::string_view)>;
    void setLog(LogLine log) { log_ = std::move(log); }

    // Formats the line ("WS="/"WZ=" and the base64 text, no CRC) for the
    // destination; the output text is in out() when the result is Formatted.
    int format_USB(std::string_view line, TRouterId& destination);

    const char* out() const { return out_; }
    uint32_t outLen() const { return outLen_; }
    // The record as last formatted, and the base64 text it came from.
    const TBase64& record() const { return b64_; }
    const char* prefix() const { return prefix_; }

  private:
    TBase64 b64_;
    char out_[1024] = {};
    uint32_t outLen_ = 0;
    char prefix_[4] = {};
    LogLine log_;
};

} // namespace vel
