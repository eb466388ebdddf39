// Fuzzes the PAN server's receive front end with arbitrary input. The first
// byte picks the entry and the switches:
//   bits 0-1: 0/3 serial bytes to the framer, 1 IP gateway events, 2 Ethernet
//             gateway lines (split at '\n')
//   bit 2: serial port open;  bit 3: debug output, hex dump and packet log on;
//   bit 4: the radio console waits for bootloader output.
// Every link reads all the bytes it is given, so a wrong length shows up
// under AddressSanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/debug.h"
#include "app/options.h"
#include "app/text.h"
#include "pan/zpanserver.h"

namespace {

struct Port : vel::RadioPort {
    bool open = true;
    bool isOpen() const override { return open; }
    int read(uint8_t*, int) override { return 0; }
    int write(const uint8_t*, int count) override { return count; }
};

struct NullSink : vel::LineSink {
    void writeLine(std::string_view) override {}
};

volatile unsigned gSink;

unsigned touch(const uint8_t* p, int n) {
    unsigned s = 0;
    for (int i = 0; i < n; ++i)
        s += p[i];
    return s;
}
unsigned touch(std::string_view t) {
    return touch(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int>(t.size()));
}

struct Links : vel::TelemetryLink,
               vel::HeartbeatLink,
               vel::KeepAliveLink,
               vel::ForwardLink,
               vel::RadioConsoleLink,
               vel::InverterConsoleLink {
    const vel::ZPanServer* server = nullptr;
    bool waiting = false;

    void packet() {
        const auto& rx = server->rx();
        gSink = touch(rx.b64.bytes, static_cast<int>(rx.b64.size)) + rx.rxHeader.serial +
                touch(std::string_view(rx.b64Text, static_cast<std::size_t>(rx.b64TextLen)));
    }
    void handlePacketWS() override { packet(); }
    void handlePacketWZ_HeartBeat() override { packet(); }
    void handlePacket_Telemetry(const uint8_t* p, int n) override { gSink = touch(p, n); }
    void handle_Bootloader_KeepAlive(const uint8_t* p, int n) override { gSink = touch(p, n); }
    void handlePacketPanBoot(int flag) override { gSink = static_cast<unsigned>(flag); }
    void forwardPacket(std::string_view l) override { gSink = touch(l); }
    void bootloaderText(int, std::string_view t) override { gSink = touch(t); }
    void atReply(std::string_view t) override { gSink = touch(t); }
    void blReply(std::string_view t) override { gSink = touch(t); }
    void eblText(std::string_view t) override { gSink = touch(t); }
    void diagnosticText(std::string_view t) override { gSink = touch(t); }
    void setFirmwareVersionText(std::string_view t) override { gSink = touch(t); }
    void znetPacket(const uint8_t* p, int n) override { gSink = touch(p, n); }
    bool waitingForBootloaderOutput() const override { return waiting; }
};

NullSink gNullSink;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The CRC error, packet and error logs are formatted as usual but cannot
    // be written: the log root lies below a file, so nothing piles up on disk
    // during a long run.
    vel::copyText(vel::options().logRootFolder, "/dev/null/vel-fuzz");
    vel::setDebugSink(&gNullSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;

    Port port;
    port.open = (selector & 0x04) != 0;
    const bool verbose = (selector & 0x08) != 0;
    vel::options().panServerDebug = verbose;
    vel::options().inPackets = verbose;
    vel::setDebugOutput(verbose);

    auto server = std::make_unique<vel::ZPanServer>(port);
    Links links;
    links.server = server.get();
    links.waiting = (selector & 0x10) != 0;
    server->links() = {&links, &links, &links, &links, &links, &links, nullptr};
    server->setRxHexDump(verbose);

    switch (selector & 0x03) {
    case 1: {
        // Events as the TCP engine delivers them: a 4-byte source, then at
        // most 128 bytes each.
        uint8_t source[4] = {};
        for (std::size_t i = 0; i < 4 && i < size; ++i)
            source[i] = data[i];
        for (std::size_t at = std::min<std::size_t>(4, size); at < size; at += 128)
            server->handlePacketIp(source, data + at,
                                   static_cast<int>(std::min<std::size_t>(128, size - at)));
        break;
    }
    case 2: {
        const std::string_view all(reinterpret_cast<const char*>(data), size);
        std::size_t start = 0;
        while (start <= all.size()) {
            const std::size_t end = std::min(all.find('\n', start), all.size());
            server->handlePacketXml(all.substr(start, end - start));
            start = end + 1;
        }
        break;
    }
    default:
        for (std::size_t i = 0; i < size; ++i)
            server->rxSerialByte(data[i]);
        break;
    }
    return 0;
}
