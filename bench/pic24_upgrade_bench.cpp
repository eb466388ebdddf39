// A whole PIC24 upgrade of the largest image (1,920 blocks, PC 0x1000 to
// 0xFFFF) through the PAN server and the upgrade engine against velsim's
// bootloader on a pseudo-terminal, no faults: blocks per second, once with
// velsim's default answer delay (2 ms, a little air time) and once with none
// (the program's own cost per block and round trip).
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "consoles/pic24_session.h"
#include "inverter/inverter_mac.h"
#include "platform/serial_device.h"
#include "serial/radio_port.h"
#include "support/velsim_process.h"

namespace {

// The same child process and port adapter the transfer tests use.
using vel::test::DevicePort;
using vel::test::Simulator;

using namespace std::chrono_literals;

// ":LLAAAATT<data>CC" records for instructions k = 0.. (k, k+1, k+2, 0),
// filling program memory from PC 0x1000 to the end.
std::string largestImage() {
    std::string text;
    const auto record = [&](uint32_t address, uint8_t type, const std::vector<uint8_t>& data) {
        char buf[16];
        uint32_t sum = uint32_t(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
        std::snprintf(buf, sizeof buf, ":%02X%04X%02X", unsigned(data.size()),
                      unsigned(address & 0xFFFF), unsigned(type));
        text += buf;
        for (uint8_t b : data) {
            std::snprintf(buf, sizeof buf, "%02X", b);
            text += buf;
            sum += b;
        }
        std::snprintf(buf, sizeof buf, "%02X\r\n", unsigned((0x100 - (sum & 0xFF)) & 0xFF));
        text += buf;
    };
    uint32_t k = 0;
    for (uint32_t address = 0x2000; address < 0x20000; address += 16) {
        if (address == 0x10000)
            record(0, 4, {0, 1});
        std::vector<uint8_t> data;
        for (int i = 0; i < 4; ++i, ++k)
            data.insert(data.end(), {uint8_t(k), uint8_t(k + 1), uint8_t(k + 2), 0});
        record(address, 0, data);
    }
    text += ":00000001FF\r\n";
    return text;
}

uint64_t nowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void BM_Pic24UpgradeLargestImage(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "vel_pic24_bench";
    std::filesystem::create_directories(dir);
    const auto hex = (dir / "largest.hex").string();
    std::ofstream(hex, std::ios::binary) << largestImage();
    vel::setWorkFolder(dir.string());
    vel::copyText(vel::options().logRootFolder, (dir / "logs").string().c_str());
    uint32_t blocks = 0;
    for (auto _ : state) {
        Simulator sim({vel::test::velsimPath(), "--seed", "1", "--inverters", "2", "--znet", "0",
                       "--interval", "600", "--heartbeat", "600", "--duration", "600",
                       "--pic24-latency", std::to_string(state.range(0))});
        const std::string pty = sim.firstLine();
        vel::platform::SerialDevice device;
        if (pty.empty() || device.open(pty) != 0 || !device.configure(115200)) {
            state.SkipWithError("velsim did not start");
            return;
        }
        DevicePort port(device);
        vel::Pic24Session session(port, vel::InverterMac{110076862, vel::kInverterUpperMac}.value(),
                                  vel::Pic24Settings{}, hex, {});
        const uint64_t start = nowMs();
        session.start(start);
        while (!session.finished() && nowMs() - start < 600000) {
            session.poll(nowMs());
            std::this_thread::sleep_for(200us);
        }
        if (!session.succeeded()) {
            state.SkipWithError(("upgrade failed: " + session.failure()).c_str());
            return;
        }
        blocks += session.upgrade().totalBlocks();
    }
    state.counters["blocks"] = double(blocks) / double(state.iterations());
    state.SetItemsProcessed(blocks);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Pic24UpgradeLargestImage)
    ->Arg(2)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
