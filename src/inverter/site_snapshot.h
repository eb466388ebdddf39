#pragma once
// A copy of the site's live values taken on the main thread once a second,
// for readers that run elsewhere (the MQTT publisher, the HTTP endpoint).
// Plain values only: nothing in it points back into the table, so another
// thread may hold and read it while the table changes underneath.
#include <cstdint>
#include <string>
#include <vector>

namespace vel {

class InverterTable;
class SiteTotals;
class TInverterRecord;

struct InverterSnapshot {
    uint32_t serial = 0;
    std::string name;         // the user's name for it (Inverters.ini), often empty
    std::string modelText;    // e.g. "ZIZ480_72"; empty until the firmware text was read
    std::string firmwareText; // e.g. "HV2.05"; empty until read
    int acPowerW = 0;
    int acVoltageV = 0;
    int frequencyHz = 0;
    int temperatureC = 0;
    double dayEnergyWh = 0;
    double lifetimeKwh = 0; // kWh plus the Wh part the inverter reports
    std::string statusText; // the state's short name, e.g. "ON_GRID"
    std::string alarmCodes; // the alarm mnemonics as the list shows them; empty: none
    uint16_t alarmWord = 0;
    int linkQuality = 0;     // 0..99
    uint32_t silentSecs = 0; // seconds since its last packet
    int64_t lastReportUnix = 0;
    uint32_t packetCount = 0;
    bool hidden = false;     // the user hid it from the list
    bool bootloader = false; // it runs its bootloader, not its application
};

struct SiteSnapshot {
    int64_t takenUnix = 0;     // wall time the snapshot was taken, seconds since 1970 UTC
    int32_t inverterCount = 0; // inverters within the purge time (the site totals' count)
    int32_t siteAcPowerW = 0;
    double siteDayEnergyKwh = 0;
    std::vector<InverterSnapshot> inverters; // every record of the table, hidden ones too

    const InverterSnapshot* find(uint32_t serial) const;
};

// The values of one record, as of `nowUnix`.
InverterSnapshot snapshotOf(const TInverterRecord& record, int64_t nowUnix);

// Fills `out` from the table and the totals of the last once-a-second pass.
// Main thread only. `out` is reused so that its storage survives from one
// second to the next.
void takeSiteSnapshot(const InverterTable& table, const SiteTotals& totals, int64_t nowUnix,
                      SiteSnapshot& out);

// "2026-12-16T15:38:22Z" of a time in seconds since 1970 UTC.
std::string isoUtc(int64_t unixSeconds);

} // namespace vel
