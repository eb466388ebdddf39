// Lines per second through the radio receive front end: raw bytes through the
// framer, the CRC check, base64 decoding and the header parse, with debug
// output, the packet log and all links off. Counts heap allocations too: the
// front end must not allocate per byte or per line.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/text.h"
#include "codec/base64.h"
#include "pan/zpanserver.h"

namespace {
std::atomic<uint64_t> allocations{0};
} // namespace

// Replaces the global allocator to count calls; this operator new is the only
// source of these pointers, so freeing them with free() is right (GCC cannot
// see that the replacement is malloc-based).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Serves a recorded stream in reads of at most `max` bytes, endlessly.
class LoopPort : public vel::RadioPort {
  public:
    explicit LoopPort(std::string data) : data_(std::move(data)) {}
    bool isOpen() const override { return true; }
    int read(uint8_t* buf, int max) override {
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(max), data_.size() - pos_);
        std::memcpy(buf, data_.data() + pos_, n);
        pos_ = (pos_ + n) % data_.size();
        return static_cast<int>(n);
    }
    int write(const uint8_t*, int count) override { return count; }

  private:
    std::string data_;
    std::size_t pos_ = 0;
};

// Telemetry lines of 50 inverters as the USB radio writes them.
std::string telemetryStream(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) {
        uint8_t packet[39] = {};
        const uint32_t serial = 110076000u + static_cast<uint32_t>(i % 50);
        std::memcpy(packet, &serial, 4);
        packet[4] = 0x00;
        packet[5] = 0x9A;
        packet[6] = 0xC6;
        packet[7] = 0x34;
        packet[19] = '0';
        packet[26] = static_cast<uint8_t>(i);
        vel::TBase64 b;
        b.encode(packet, sizeof packet);
        out += "WS=";
        out += b.text;
        const uint8_t crc = vel::crc8(b.text, static_cast<int16_t>(b.textLen));
        out += vel::hexDigit(crc >> 4);
        out += vel::hexDigit(crc);
        out += '\r';
    }
    return out;
}

// The server handles its own packets by default; the front end is measured
// alone, up to the hand-over of the parsed packet.
void frontEndOnly(vel::ZPanServer& server) {
    server.links().telemetry = nullptr;
    server.links().heartbeat = nullptr;
    server.links().keepAlive = nullptr;
}

void BM_FrontEndBytes(benchmark::State& state) {
    vel::ScopedOptions opts;
    constexpr int kLines = 1000;
    const std::string stream = telemetryStream(kLines);
    LoopPort port(stream);
    vel::ZPanServer server(port);
    frontEndOnly(server);
    const uint64_t before = allocations.load();
    for (auto _ : state) {
        for (unsigned char c : stream)
            server.rxSerialByte(c);
    }
    const uint64_t allocs = allocations.load() - before;
    const auto lines = static_cast<double>(state.iterations()) * kLines;
    if (server.rxCounters().packets != static_cast<uint32_t>(lines))
        state.SkipWithError("lines were not all decoded");
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    state.counters["allocs/line"] = static_cast<double>(allocs) / lines;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_FrontEndBytes);

// The same through pollSerial's reads of 64 bytes.
void BM_FrontEndPoll(benchmark::State& state) {
    vel::ScopedOptions opts;
    const std::string stream = telemetryStream(1000);
    LoopPort port(stream);
    vel::ZPanServer server(port);
    frontEndOnly(server);
    const uint64_t before = allocations.load();
    for (auto _ : state)
        server.pollSerial(); // 4 reads of 64 bytes
    const uint64_t allocs = allocations.load() - before;
    const double lines = server.rxCounters().packets;
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    state.counters["allocs/line"] = lines > 0 ? static_cast<double>(allocs) / lines : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_FrontEndPoll);

} // namespace

BENCHMARK_MAIN();
