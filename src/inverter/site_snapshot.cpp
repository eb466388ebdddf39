/*
 * Copies the table's records and the site totals into plain values that stay valid without the
 * table. takeSiteSnapshot fills the site figures and calls snapshotOf for each record, hidden ones
 * included. Most values come from the packet header, but the alarm codes are read from the
 * formatted list row, so they are only as fresh as the last formatting of that row.
 */
#include "inverter/site_snapshot.h"

#include <ctime>

#include "base/text.h"
#include "inverter/inverter_record.h"
#include "inverter/inverter_table.h"
#include "inverter/row_format.h"
#include "inverter/site_totals.h"
#include "inverter/state_names.h"

namespace vel {
namespace {

// Question marks stand for a part that is not known. Without a model the result is empty even if
// the other parts are known; an unknown power is just left out, as in ZIZ_72.
std::string modelTextOf(const ModelText& m) {
    if (m.model.text.empty() || m.model.text == "??")
        return {};
    std::string out = m.model.text;
    if (!m.power.text.empty() && m.power.text != "???")
        out += m.power.text;
    if (!m.cells.text.empty() && m.cells.text != "??")
        out += "_" + m.cells.text;
    return out;
}

// Strips blanks at both ends, since the display texts are padded for their columns. A text of
// blanks alone becomes empty.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

} // namespace

// The pointer refers into the inverters vector, so it is valid only until the snapshot is refilled
// or destroyed. An unknown serial gives null.
const InverterSnapshot* SiteSnapshot::find(uint32_t serial) const {
    for (const InverterSnapshot& i : inverters)
        if (i.serial == serial)
            return &i;
    return nullptr;
}

InverterSnapshot snapshotOf(const TInverterRecord& r, int64_t nowUnix) {
    const PacketHeader& h = r.header;
    InverterSnapshot s;
    s.serial = r.serial();
    s.name = r.name;
    s.modelText = modelTextOf(r.model);
    s.firmwareText = r.bootloaderMode ? r.firmwareText : r.model.firmware.text;
    s.acPowerW = h.acPower;
    s.acVoltageV = h.acVolt;
    s.frequencyHz = h.acFreq;
    s.temperatureC = r.tempC;
    s.dayEnergyWh = r.dayEnergy.dayWh;
    // Keeps the full Wh part, unlike the rows: lifeK 12 and lifeW 345 give 12.345.
    s.lifetimeKwh = double(h.lifeK) + double(h.lifeW) / 1000.0;
    s.statusText = trimmed(stateShortName(h.state));
    s.alarmCodes = trimmed(r.listRow.alarmCodes);
    s.alarmWord = h.alarm;
    s.linkQuality = linkQuality(h.rssi);
    s.silentSecs = r.secTimer;
    // Counted back from the silence: at time 1000 with 40 silent seconds the last report was at
    // 960.
    s.lastReportUnix = nowUnix - int64_t(r.secTimer);
    s.packetCount = r.packetCount;
    s.hidden = r.hidden != 0;
    s.bootloader = r.bootloaderMode != 0;
    return s;
}

void takeSiteSnapshot(const InverterTable& table, const SiteTotals& totals, int64_t nowUnix,
                      SiteSnapshot& out) {
    out.takenUnix = nowUnix;
    out.inverterCount = totals.count();
    out.siteAcPowerW = totals.wattSum();
    out.siteDayEnergyKwh = totals.kwh();
    // Clearing keeps the vector's capacity, so a steady number of inverters needs no new array
    // each second.
    out.inverters.clear();
    const std::vector<TInverterRecord*> all = table.inverterList();
    out.inverters.reserve(all.size());
    for (const TInverterRecord* r : all)
        out.inverters.push_back(snapshotOf(*r, nowUnix));
}

std::string isoUtc(int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions. Zero seconds gives
    // 1970-01-01T00:00:00Z.
    return strf("%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
}

} // namespace vel
