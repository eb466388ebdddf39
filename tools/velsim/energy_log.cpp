/*
 * Writes one CSV row per report, with the columns fixed when open() writes the header; until
 * open() succeeds, record() does nothing, and the destructor closes the file.
 */
#include "energy_log.h"

namespace velsim {
namespace {
const char* kindName(InverterKind k) {
    switch (k) {
    case InverterKind::Telemetry:
        return "WS";
    case InverterKind::Telemetry2018:
        return "2018";
    case InverterKind::Bootloader:
        return "BOOT";
    }
    return "?";
}
} // namespace

EnergyLog::~EnergyLog() {
    if (file_)
        std::fclose(file_);
}

bool EnergyLog::open(const std::string& path, bool detail) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_)
        return false;
    // Kept for record(), so that the rows have the same columns as the header written here.
    detail_ = detail;
    std::fputs("t,serial,kind,power_w,lifetime_wh,implied_wh,delivered", file_);
    std::fputs(detail ? ",ac_volt,freq,state,temp_c,up_min\n" : "\n", file_);
    std::fflush(file_);
    return true;
}

void EnergyLog::record(double t, const Report& r, bool delivered) {
    if (!file_)
        return;
    std::fprintf(file_, "%.3f,%u,%s,%d,%llu,%.4f,%d", t, r.serial, kindName(r.kind), r.powerW,
                 static_cast<unsigned long long>(r.lifetimeWh), r.impliedWh, delivered ? 1 : 0);
    if (detail_) {
        // A negative value leaves its cell empty but still writes the comma, so a detailed row
        // keeps its twelve columns.
        for (int v : {r.acVolt, r.acFreq, r.state, r.tempC, r.upMinutes}) {
            if (v < 0)
                std::fputs(",", file_);
            else
                std::fprintf(file_, ",%d", v);
        }
    }
    std::fputc('\n', file_);
    // Flushed per line: a test may read the log while the run goes on.
    std::fflush(file_);
}

} // namespace velsim
