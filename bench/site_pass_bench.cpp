// The PAN server with a site of 1,000 to 10,000 inverters, everything
// real apart from the radio port: the once-a-second pass (ageing, day
// energy, totals, Inverters.ini entries, row refresh, node ages), one
// telemetry line from text to logs (gathered per step of 32 lines as the
// poll loop does), and the load of Inverters.ini files of that size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/log_batch.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "codec/base64.h"
#include "inverter/inverter_ini.h"
#include "inverter/packet_header.h"
#include "pan/zigbee_nodes.h"
#include "pan/zpanserver.h"
#include "serial/radio_port.h"
#include "telemetry_text.h"

namespace {

struct OpenPort : vel::RadioPort {
    bool isOpen() const override { return true; }
    int read(uint8_t*, int) override { return 0; }
    int write(const uint8_t*, int count) override { return count; }
};

std::string wsLine(uint32_t serial, std::mt19937& rng) {
    const std::string text = vel::bench::telemetryText(serial, rng, 200, 50);
    return "WS=" + text + vel::strf("%02X", vel::crc8(text.c_str(), int16_t(text.size())));
}

struct Site {
    explicit Site(int count) {
        char tmpl[] = "/tmp/vel-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        vel::setWorkFolder(dir);
        vel::copyText(opts.get().logRootFolder, dir.c_str());
        opts.get().localeGeo = 0;
        opts.get().purgeTimer = 1000000000; // a silent site stays listed for the whole run
        server.setLinks({nullptr, &ini, &nodes, nullptr});
        std::mt19937 rng(7);
        for (int i = 0; i < count; ++i) {
            const uint32_t serial = 100000000 + uint32_t(i) * 9973;
            lines.push_back(wsLine(serial, rng));
            nodes.addNode(std::make_unique<vel::TZigbeeETRX>(
                vel::Mac{serial, vel::kInverterUpperMac}, vel::TZigbeeETRX::Inverter));
        }
        vel::LogBatchScope batch;
        for (const std::string& l : lines)
            server.handlePacket(0, l.c_str(), int(l.size()));
        server.secProc();
    }
    ~Site() {
        server.close();
        std::filesystem::remove_all(dir);
    }

    vel::ScopedOptions opts;
    std::string dir;
    OpenPort port;
    vel::TInverterIniManager ini;
    vel::ZigbeeNodeList nodes;
    vel::ZPanServer server{port};
    std::vector<std::string> lines;
};

void secondPass(benchmark::State& state) {
    Site site(int(state.range(0)));
    for (auto _ : state) {
        vel::LogBatchScope batch;
        site.server.secProc();
    }
    state.counters["inverters"] = double(site.server.shownCount());
}
BENCHMARK(secondPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The pass as a live site sees it: a fifth of the inverters reported since
// the last pass (10,000 inverters send about 2,000 lines a second), so their
// rows are formatted again.
void secondPassAfterTraffic(benchmark::State& state) {
    Site site(int(state.range(0)));
    std::mt19937 rng(11);
    const std::size_t reports = site.lines.size() / 5;
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            vel::LogBatchScope batch;
            for (std::size_t k = 0; k < reports; ++k) {
                const uint32_t serial = 100000000 + uint32_t(next++ % site.lines.size()) * 9973;
                const std::string l = wsLine(serial, rng);
                site.server.handlePacket(0, l.c_str(), int(l.size()));
            }
        }
        state.ResumeTiming();
        vel::LogBatchScope batch;
        site.server.secProc();
    }
    state.counters["inverters"] = double(site.server.shownCount());
}
BENCHMARK(secondPassAfterTraffic)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void telemetryLine(benchmark::State& state) {
    Site site(int(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        vel::LogBatchScope batch; // one step of 32 lines, as the loop takes them
        for (int k = 0; k < 32; ++k) {
            const std::string& l = site.lines[i++ % site.lines.size()];
            site.server.handlePacket(0, l.c_str(), int(l.size()));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(telemetryLine)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void loadInvertersIni(benchmark::State& state) {
    const int count = int(state.range(0));
    char tmpl[] = "/tmp/vel-bench-ini-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string path = dir + "/Inverters.ini";
    {
        vel::ScopedOptions opts;
        vel::TInverterIniManager m;
        for (int i = 0; i < count; ++i) {
            vel::TInverterRecord r({100000000 + uint32_t(i), vel::kInverterUpperMac}, 1);
            r.header.serial = r.mac.serial;
            r.name = vel::strf("Roof %d", i);
            m.storeRecordInIni(r);
        }
        m.write(path);
    }
    for (auto _ : state) {
        vel::TInverterIniManager m;
        benchmark::DoNotOptimize(m.read1(path));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(loadInvertersIni)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The periodic save of a live site: every record into its slot, then the
// file written again (the day energies moved, so it always differs).
void saveInvertersIni(benchmark::State& state) {
    Site site(int(state.range(0)));
    const std::string path = site.dir + "/Inverters.ini";
    for (auto _ : state) {
        for (vel::TInverterRecord* r : site.server.table().inverterList())
            r->dayEnergy.dayWh += 1;
        bool written = false;
        site.ini.saveRecordsToIni(site.server.table().inverterList(), false);
        benchmark::DoNotOptimize(site.ini.writeIfChanged(path, written));
    }
}
BENCHMARK(saveInvertersIni)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
