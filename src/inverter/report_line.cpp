#include "inverter/report_line.h"

#include <cstddef>

#include "base/debug.h"
#include "base/text.h"
#include "inverter/inverter_record.h"

namespace vel {
namespace {

constexpr std::string_view kSeparator = "  ";

// Column widths, in order: serial, ACW, ACV, FRQ, AC-Wh, temperature,
// hardware, firmware, run time, status. The lifetime has none: it is written
// as its slot holds it. The header and dash lines above them are fixed texts
// and do not follow these widths everywhere.
constexpr std::size_t kSerialWidth = 9;
constexpr std::size_t kWattsWidth = 3;
constexpr std::size_t kVoltsWidth = 3;
constexpr std::size_t kFreqWidth = 2;
constexpr std::size_t kDayWhWidth = 5;
constexpr std::size_t kTempWidth = 4;
constexpr std::size_t kHardwareWidth = 8;
constexpr std::size_t kFirmwareWidth = 8;
constexpr std::size_t kRunTimeWidth = 6;
constexpr std::size_t kStatusWidth = 8;

// Right-aligns text in a column; a longer text is kept whole, its own
// leading blanks included, and pushes the columns after it right.
void putColumn(std::string& out, std::string_view text, std::size_t width) {
    if (text.size() < width)
        out.append(width - text.size(), ' ');
    out.append(text);
    out.append(kSeparator);
}

} // namespace

std::string dateColumnTitle() {
    return dayFirstDates() ? "Date-DMY Time" : "Date-MDY Time";
}

std::string reportLine(const TInverterRecord& r, bool withTimeStamp) {
    const DisplayRow& row = r.reportRow;
    std::string out;
    if (withTimeStamp) {
        out = dateTimeStamp(dayFirstDates());
        out += ' ';
    }
    putColumn(out, row.serial, kSerialWidth);
    putColumn(out, row.acWatts, kWattsWidth);
    putColumn(out, row.acVolts, kVoltsWidth);
    putColumn(out, row.frequency, kFreqWidth);
    putColumn(out, strf("%d", static_cast<int>(r.dayEnergy.dayWh)), kDayWhWidth);
    out.append(row.lifetime);
    out.append(kSeparator);
    putColumn(out, row.temperature, kTempWidth);
    putColumn(out, row.hardware, kHardwareWidth);
    putColumn(out, row.firmware, kFirmwareWidth);
    putColumn(out, row.runTime, kRunTimeWidth);
    putColumn(out, row.status, kStatusWidth);
    out += row.alarmCodes;
    out += r.vidTable.trailer;
    return out;
}

std::string reportColumnHeader(bool withTimeStamp, std::string_view eol) {
    std::string out(eol);
    if (withTimeStamp)
        out += dateColumnTitle() + "      ";
    out += "Serial-No  ACW  ACV  FRQ  AC-Wh  Life-Kwh  Temp  Hardware  Firmware-Ver  Run-Time  "
           "Status    Alarm-Mnemonic-Codes  ";
    out += eol;
    if (withTimeStamp)
        out += "-----------------  ";
    out += "---------  ---  ---  --  -----  --------  ----  --------  ------------  --------  "
           "--------  ----------------------";
    out += eol;
    return out;
}

} // namespace vel
