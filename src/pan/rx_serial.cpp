#include <algorithm>
#include <chrono>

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
    int n = 0;
    for (int round = 0; round < kReadsPerPoll; ++round) {
        n = std::clamp(port_.read(serialReadBuf, kReadChunk), 0, kReadChunk);
        serialBytesRead_ += static_cast<uint64_t>(n);
        for (int i = 0; i < n; ++i)
            rxSerialByte(serialReadBuf[i]);
    }
    // A port that still filled the last read has more waiting: a fixed
    // number of small reads per step would cap a busy site's intake (and
    // let the device's buffer overflow), so read on in large pieces until
    // the port is empty or the step's intake time is spent.
    int want = kReadChunk;
    for (int extra = 0; n == want && intakeTimeLeft(extra); ++extra) {
        want = static_cast<int>(sizeof serialReadBuf);
        n = std::clamp(port_.read(serialReadBuf, want), 0, want);
        serialBytesRead_ += static_cast<uint64_t>(n);
        for (int i = 0; i < n; ++i)
            rxSerialByte(serialReadBuf[i]);
    }
    serialBacklog_ = n == want;
}

int ZPanServer::serialWakeFd() const {
    if (!port_.isOpen() || (links_.xmodem && links_.xmodem->transferRunning()))
        return -1;
    return port_.waitFd();
}

bool ZPanServer::wantsRegularPoll() const {
    // The links are there for the program's life; only what is running
    // keeps an idle program waking every 10 ms.
    return (links_.xmodem && links_.xmodem->transferRunning()) ||
           (links_.inverterConsole && links_.inverterConsole->wantsTick()) ||
           (links_.radioConsole && links_.radioConsole->wantsTick());
}

bool ZPanServer::intakeTimeLeft(int extraReads) const {
    if (intakeDeadline_ == std::chrono::steady_clock::time_point::max())
        return extraReads < kExtraReadsWithoutDeadline;
    return std::chrono::steady_clock::now() < intakeDeadline_;
}

void ZPanServer::onTextLine(const char* line, int length) {
    handlePacket(kSourceSerial, line, length);
}

void ZPanServer::onZNetFrame(const uint8_t* payload, int length) {
    handle_SerialData_packet_protocol(payload, length);
}

} // namespace vel
