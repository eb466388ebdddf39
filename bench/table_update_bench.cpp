// One telemetry update of a known inverter, from the radio line's base64
// text through CRC check, decode, parse into the scratch record, copy into
// the stored record, recompute and re-sort of the shown list, with 100, 1,000
// and 10,000 inverters in the table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/options.h"
#include "codec/base64.h"
#include "inverter/inverter_record.h"
#include "inverter/inverter_table.h"
#include "inverter/packet_header.h"
#include "inverter/record_owner.h"
#include "telemetry_text.h"

namespace {

// Two benchmarks share one setup: random telemetry is encoded to base64, decoded and parsed into a
// scratch record, then copied into heap records that the table takes over. One then times single
// updates of records already in the table, the other times sorting the whole shown list. Both fill
// the table and choose the sort column before the timed loop. The records' owner ignores its
// callbacks, so repaints, link changes and ini writes add nothing to the figures.
struct QuietOwner : vel::RecordOwner {
    void requestVidRead(vel::TInverterRecord&, uint8_t) override {}
    void repaintRow(int32_t) override {}
    void setNodeLink(uint32_t, int) override {}
    void storeRecordInIni(vel::TInverterRecord&) override {}
};

// The checksum is kept beside the text as a number, so the timed loop compares it without parsing
// hex digits.
struct Line {
    std::string text; // base64 text of the packet
    uint8_t crc;
};

// The signal strength falls in 150 to 249, which fits its byte.
Line telemetryLine(uint32_t serial, std::mt19937& rng) {
    Line line{vel::bench::telemetryText(serial, rng, 150, 100), 0};
    line.crc = vel::crc8(line.text.c_str(), int16_t(line.text.size()));
    return line;
}

void telemetryUpdate(benchmark::State& state) {
    const auto count = std::size_t(state.range(0));
    const auto column = int32_t(state.range(1));
    const bool reverse = state.range(2) != 0;

    vel::ScopedOptions opts;
    opts.get().localeGeo = 0;
    // Declared before the table, so it is destroyed after the records that hold a raw pointer to
    // it.
    QuietOwner owner;
    vel::InverterTable table;
    std::mt19937 rng(12345);
    std::vector<uint32_t> serials;
    vel::TBase64 b64;
    vel::TInverterRecord scratch({0, 0}, table.nextRecordIndex());
    for (std::size_t i = 0; i < count; ++i) {
        // The random part stays below the step of 7919, so serials are distinct and ascending:
        // record 0 ends at 100006999 at most, record 1 starts at 100007919.
        const uint32_t serial = 100000000 + uint32_t(i) * 7919 + rng() % 7000;
        serials.push_back(serial);
        b64.decode(telemetryLine(serial, rng).text.c_str());
        scratch.parse(b64);
        scratch.mac = {scratch.header.serial, scratch.header.umac};
        auto rec = std::make_unique<vel::TInverterRecord>(
            vel::InverterMac{serial, scratch.header.umac}, table.nextRecordIndex());
        rec->owner = &owner;
        rec->copyFrom(scratch, true);
        table.append(std::move(rec));
    }
    table.sortByColumn(column, false);
    // The second call reverses the order, so it is made only when the first left the direction
    // other than the one asked for.
    if (table.sortReverse() != reverse)
        table.sortByColumn(column, true);

    std::vector<Line> lines;
    // Built ahead so that random numbers and encoding stay out of the timing. Serials come from
    // the table's own, so the unchecked lookup in the loop finds a record.
    for (int i = 0; i < 4096; ++i)
        lines.push_back(telemetryLine(serials[rng() % serials.size()], rng));

    std::size_t next = 0;
    for (auto _ : state) {
        const Line& line = lines[next++ & 4095];
        if (vel::crc8(line.text.c_str(), int16_t(line.text.size())) != line.crc)
            state.SkipWithError("crc");
        b64.decode(line.text.c_str());
        scratch.parse(b64);
        scratch.mac = {scratch.header.serial, scratch.header.umac};
        vel::TInverterRecord* rec = table.findRecord(scratch.header.serial);
        rec->secTimer = 0;
        rec->bootloaderMode = 0;
        rec->copyFrom(scratch, false);
        rec->recompute();
        if (!rec->hidden) {
            table.sortList();
            benchmark::DoNotOptimize(rec->listPosition());
        }
    }
    state.SetLabel(std::string("column ") + std::to_string(column) +
                   (reverse ? " descending" : " ascending"));
}

// For comparison: a full merge sort of the shown list, as a header click
// that reverses the order does it.
void fullResort(benchmark::State& state) {
    const auto count = std::size_t(state.range(0));
    vel::ScopedOptions opts;
    opts.get().localeGeo = 0;
    QuietOwner owner;
    vel::InverterTable table;
    // The same seed and order of draws as in telemetryUpdate give the same records for a given
    // count, which keeps the two comparable.
    std::mt19937 rng(12345);
    vel::TBase64 b64;
    vel::TInverterRecord scratch({0, 0}, table.nextRecordIndex());
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t serial = 100000000 + uint32_t(i) * 7919 + rng() % 7000;
        b64.decode(telemetryLine(serial, rng).text.c_str());
        scratch.parse(b64);
        auto rec = std::make_unique<vel::TInverterRecord>(
            vel::InverterMac{serial, scratch.header.umac}, table.nextRecordIndex());
        rec->owner = &owner;
        rec->copyFrom(scratch, true);
        table.append(std::move(rec));
    }
    table.sortByColumn(2, false);
    for (auto _ : state)
        table.sortByColumn(2, true);
}

} // namespace

BENCHMARK(fullResort)
    ->ArgName("records")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

// The product gives 18 runs; the order of the lists must match range(0) to range(2).
BENCHMARK(telemetryUpdate)
    ->ArgNames({"records", "column", "reverse"})
    ->ArgsProduct({{100, 1000, 10000}, {0, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
