#pragma once
// Shared set-up for the PAN server's receive tests: a fake radio port, mock
// links, a scratch log folder and captured debug lines. Wire texts and the
// line CRC are restated here rather than taken from the code under test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "codec/base64.h"
#include "pan/zpanserver.h"
#include "support/capture_sink.h"
#include "support/scratch_logs.h"

namespace pantest {

// The worked example: 52 base64 characters of a 39-byte telemetry packet of
// inverter 110076862, whose CRC-8 is 0xFF.
inline const std::string kExampleB64 = "vqOPBgCaxjQAAEFCIQEAAAACFDADiIAANwAxA3o7APAYApoADgAA";
inline const std::string kExampleLine = "WS=" + kExampleB64 + "FF";

// CRC-8, polynomial 0x07, initial 0, bit by bit.
inline uint8_t lineCrc(const std::string& text) {
    uint8_t crc = 0;
    for (unsigned char c : text) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// A "WS="/"WZ=" line with the CRC of its base64 text appended.
inline std::string withCrc(const std::string& line) {
    return line + vel::strf("%02X", lineCrc(line.substr(3)));
}

inline std::string encode(const std::vector<uint8_t>& bytes) {
    vel::TBase64 b;
    b.encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return b.text;
}

class FakeRadioPort : public vel::RadioPort {
  public:
    bool open = true;
    std::deque<uint8_t> pending;
    std::vector<int> reads; // the size asked for by each read
    int chunk = 64;         // at most this many bytes per read

    void push(const std::string& bytes) {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
    }
    bool isOpen() const override { return open; }
    int read(uint8_t* buf, int max) override {
        reads.push_back(max);
        if (!open)
            return 0;
        int n = 0;
        while (n < max && n < chunk && !pending.empty()) {
            buf[n++] = pending.front();
            pending.pop_front();
        }
        return n;
    }
    int write(const uint8_t*, int count) override { return open ? count : 0; }
};

struct MockTelemetry : vel::TelemetryLink {
    MOCK_METHOD(void, handlePacketWS, (), (override));
    MOCK_METHOD(void, handlePacket_Telemetry, (const uint8_t*, int), (override));
};
struct MockHeartbeat : vel::HeartbeatLink {
    MOCK_METHOD(void, handlePacketWZ_HeartBeat, (), (override));
    MOCK_METHOD(void, handlePacketPanBoot, (int), (override));
};
struct MockKeepAlive : vel::KeepAliveLink {
    MOCK_METHOD(void, handle_Bootloader_KeepAlive, (const uint8_t*, int), (override));
};
struct MockForward : vel::ForwardLink {
    MOCK_METHOD(void, forwardPacket, (std::string_view), (override));
};
struct MockRadioConsole : vel::RadioConsoleLink {
    MOCK_METHOD(void, bootloaderText, (int, std::string_view), (override));
    MOCK_METHOD(void, atReply, (std::string_view), (override));
    MOCK_METHOD(void, blReply, (std::string_view), (override));
    MOCK_METHOD(void, eblText, (std::string_view), (override));
    MOCK_METHOD(void, diagnosticText, (std::string_view), (override));
    MOCK_METHOD(void, setFirmwareVersionText, (std::string_view), (override));
    MOCK_METHOD(void, znetPacket, (const uint8_t*, int), (override));
    MOCK_METHOD(bool, waitingForBootloaderOutput, (), (const, override));
};
struct MockInverterConsole : vel::InverterConsoleLink {
    MOCK_METHOD(void, znetPacket, (const uint8_t*, int), (override));
};

using CaptureSink = vel::test::CaptureSink;

// A server on an open fake port with every link mocked (nice mocks: a test
// states only the calls it is about), logs in a scratch folder and debug
// lines captured with the server's debug option on.
class PanFixture : public ::testing::Test {
  protected:
    vel::ScopedOptions opts;
    FakeRadioPort port;
    vel::ZPanServer server{port};
    ::testing::NiceMock<MockTelemetry> telemetry;
    ::testing::NiceMock<MockHeartbeat> heartbeat;
    ::testing::NiceMock<MockKeepAlive> keepAlive;
    ::testing::NiceMock<MockForward> forward;
    ::testing::NiceMock<MockRadioConsole> radioConsole;
    ::testing::NiceMock<MockInverterConsole> inverterConsole;
    vel::test::ScratchLogs env{opts.get(), "vel_pan_"};
    CaptureSink& debug = env.debug;
    const std::filesystem::path scratch = env.folder();

    void SetUp() override {
        opts.get().panServerDebug = 1;
        auto& l = server.links();
        l.telemetry = &telemetry;
        l.heartbeat = &heartbeat;
        l.keepAlive = &keepAlive;
        l.forward = &forward;
        l.radioConsole = &radioConsole;
        l.inverterConsole = &inverterConsole;
    }
    void feed(const std::string& bytes) {
        for (unsigned char c : bytes)
            server.rxSerialByte(c);
    }
    void handle(int source, const std::string& line) {
        server.handlePacket(source, line.data(), static_cast<int>(line.size()));
    }
    void ipEvent(const std::string& payload, std::vector<uint8_t> source = {1, 2, 3, 4}) {
        server.handlePacketIp(source.data(), reinterpret_cast<const uint8_t*>(payload.data()),
                              static_cast<int>(payload.size()));
    }
    std::string usbLog(const std::string& name) const {
        return readFile(scratch / "logs" / "Log" / "USB" / name);
    }
    std::string debugLog() const { return readFile(scratch / "logs" / "Log" / "VEL-Debug.log"); }

    static std::string readFile(const std::filesystem::path& p) {
        return vel::test::ScratchLogs::readFile(p);
    }
};

} // namespace pantest
