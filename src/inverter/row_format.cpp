/*
 * Brings a record's packet header into its display state, then derives the texts of its list row
 * and report row from it. Order matters in formatHeaderRows: the bootloader state is forced first,
 * the readings of a booting inverter are zeroed next, and the texts are made last from what
 * remains in the header. Texts common to both rows are prepared once in a RowValues, and fillRow
 * adds those whose padding may differ. The header is changed in place, so later readers of the
 * record see the forced state and the zeros too.
 */
#include "inverter/row_format.h"

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/text.h"
#include "inverter/alarm_decode.h"
#include "inverter/inverter_record.h"
#include "inverter/record_owner.h"
#include "inverter/state_names.h"

namespace vel {
namespace {

constexpr int kLinkOffset = 154;
constexpr int kLinkMax = 99;
constexpr std::size_t kReportTimeLength = 16;

struct RowValues {
    std::string temperature;
    std::string alarmCodes;
    std::string alarmLong;
    std::string runTime;
    std::string reportTime;
    std::string hardware;
    std::string status;
    std::string modes;
    std::string dayEnergy;
    int link = 0;
};

// The clear comes first because it would wipe the texts assigned below it. The list pads the
// serial to ten characters, while the report leaves it unpadded.
void fillRow(DisplayRow& row, const TInverterRecord& r, const RowValues& v, bool list) {
    const PacketHeader& h = r.header;
    row.clearKeepingPv();
    row.serial = list ? strf("%10ld", long(h.serial)) : strf("%ld", long(h.serial));
    row.name = r.name;
    row.acWatts = strf(list ? "%4d" : "%3d", int(h.acPower));
    row.acVolts = strf(list ? "%4d" : "%3d", int(h.acVolt));
    row.linkQuality = strf("%2d", v.link);
    row.alarmCodes = v.alarmCodes;
    row.alarmDescription = v.alarmLong;
    row.frequency = strf("%2d", int(h.acFreq));
    // The Wh part is cut, not rounded, to hundredths of a kWh: lifeK 12 and lifeW 345 give 12.34.
    // The precision keeps the leading zero, so lifeW 50 gives .05.
    if (list)
        row.lifetime = strf("%8s", strf("%d.%-2.2d", int(h.lifeK), int(h.lifeW / 10)).c_str());
    else
        row.lifetime = strf("%5d.%-2.2d", int(h.lifeK), int(h.lifeW / 10));
    row.temperature = v.temperature;
    row.runTime = v.runTime;
    row.reportTime = v.reportTime;
    row.hardware = v.hardware;
    row.firmware = r.model.firmware.text;
    row.status = v.status;
    row.modes = v.modes;
    row.dayEnergy = v.dayEnergy;
}

} // namespace

// Raw 200 gives 46. Both sides of the range end at the top value: raw 100 gives -54 and raw 255
// gives 101, and each is returned as 99.
int linkQuality(uint8_t raw) {
    const int q = int(raw) - kLinkOffset;
    return (q >= 0 && q <= kLinkMax) ? q : kLinkMax;
}

void formatHeaderRows(TInverterRecord& r) {
    PacketHeader& h = r.header;
    // Only the low five bits are replaced, so the mode flags survive: 0x81 becomes 0x88.
    if (r.bootloaderMode)
        h.state = static_cast<uint8_t>((h.state & 0xE0) | kStateBootload);
    // Also true when the inverter itself reports this state while bootloaderMode is unset. Its
    // readings are then zeroed as well, but the temperature shows as a number instead of BLM.
    const bool booting = (h.state & 0x1F) == kStateBootload;
    RowValues v;
    if (booting) {
        h.acPower = 0;
        h.acFreq = 0;
        h.acVolt = 0;
        h.lifeW = 0;
        h.tempC = 0;
        r.tempC = 0;
        r.tempF = 32;
        r.runHours = 0;
        r.runMinutesPart = 0;
        r.dayEnergy.dayWh = 0;
        // The idle text takes the place of the alarm codes, so an alarm word that is still set is
        // not decoded while booting.
        v.alarmCodes = r.bootIdleText;
    } else if (h.alarm != 0) {
        const AlarmText a = decodeAlarms(h.alarm, true);
        v.alarmCodes = a.codeList;
        v.alarmLong = a.longList;
    }
    if (r.bootloaderMode) {
        v.temperature = "BLM";
    } else {
        const std::string t = celsiusDisplay() ? strf("%3dC", r.tempC) : strf("%3dF", r.tempF);
        v.temperature = strf("%4s", t.c_str());
    }
    v.runTime = strf("%4dh %2dm", int(r.runHours), int(r.runMinutesPart));
    v.reportTime = dateTimeStamp(dayFirstDates()).substr(0, kReportTimeLength);
    if (!r.firmwareText.empty())
        v.hardware = strf("  %s-%s", r.model.power.text.c_str(), r.model.cells.text.c_str());
    v.status = std::string("  ") + stateShortName(h.state);
    v.modes = "  " + decodeModes(h.state).shortText;
    v.dayEnergy = strf("%.2f", r.dayEnergy.dayWh);
    v.link = linkQuality(h.rssi);

    // Both rows are filled from the same values, after the last change to the header.
    fillRow(r.listRow, r, v, true);
    fillRow(r.reportRow, r, v, false);
    if (r.owner)
        r.owner->setNodeLink(h.serial, v.link);
}

// The text carries no line end after its last line, so the caller has to add one.
std::string headerDump(const PacketHeader& h) {
    std::string out =
        strf("Serial=%u up=%u size=%u cmd=%c.%u vid=%u buf=%u", unsigned(h.serial), unsigned(h.up),
             unsigned(h.size), printable(h.cmd), unsigned(h.cmd), unsigned(h.vid), unsigned(h.buf));
    out.append(kLogEol);
    out += strf("  AcPower=%u AcFreq=%u AcVolt=%u TempC=%u LifeW=%u LifeK=%u Alarm=%x",
                unsigned(h.acPower), unsigned(h.acFreq), unsigned(h.acVolt), unsigned(h.tempC),
                unsigned(h.lifeW), unsigned(h.lifeK), unsigned(h.alarm));
    if (h.alarm != 0) {
        out.append(kLogEol);
        out += decodeAlarms(h.alarm, false).longList;
    }
    return out;
}

} // namespace vel
