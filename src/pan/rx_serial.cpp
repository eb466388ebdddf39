#include <algorithm>

#include "pan/zpanserver.h"

namespace vel {
namespace {
struct BusyGuard {
    int& count;
    explicit BusyGuard(int& c) : count(c) { ++count; }
    ~BusyGuard() { --count; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};
} // namespace

void ZPanServer::pollSerial() {
    if (pollBusy_ > 0)
        return;
    if (!port_.isOpen())
        return;
    // During an upload the XModem worker alone reads the port.
    if (links_.xmodem && links_.xmodem->transferRunning())
        return;
    BusyGuard busy(pollBusy_);
    // An empty read does not end the round: the radio's bytes arrive in
    // bursts and the next read may already have some.
    for (int round = 0; round < kReadsPerPoll; ++round) {
        const int n = std::clamp(port_.read(serialReadBuf, kReadChunk), 0, kReadChunk);
        for (int i = 0; i < n; ++i)
            rxSerialByte(serialReadBuf[i]);
    }
}

void ZPanServer::onTextLine(const char* line, int length) {
    handlePacket(kSourceSerial, line, length);
}

void ZPanServer::onZNetFrame(const uint8_t* payload, int length) {
    handle_SerialData_packet_protocol(payload, length);
}

} // namespace vel
