/*
 * Writes a record's telemetry to log files in two forms. logTelemetry puts the general report line
 * into a log per serial number, limited by an interval, and into a log shared by the records.
 * logTelemetry2018 writes a wider line for serials in a fixed range, when its option is on. Each
 * log gets its header rollover and path set before the append. The 2018 line takes most of its
 * columns from the list row, so that row must be formatted beforehand.
 */
#include "inverter/telemetry_logs.h"

#include <algorithm>
#include <cstdint>

#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "inverter/block2018.h"
#include "inverter/inverter_record.h"
#include "inverter/report_line.h"

namespace vel {
namespace {

constexpr uint32_t kFirst2018Serial = 100000;
constexpr uint32_t kLast2018Serial = 200000000;

// The option is unsigned but the log block's field is signed. Clamping keeps a value such as
// 4000000000 from turning negative.
int32_t headerLinesOption() {
    return static_cast<int32_t>(
        std::min<uint32_t>(options().reportHeaderLines, uint32_t(INT32_MAX)));
}

std::string withEol(std::string line) {
    line.append(kLogEol);
    return line;
}

} // namespace

bool isTelemetry2018Serial(uint32_t serial) {
    // Both ends belong to the range: 100000 passes and 99999 does not.
    return serial >= kFirst2018Serial && serial <= kLast2018Serial;
}

void TelemetryLogs::logTelemetry(TInverterRecord& r) {
    const int32_t headerLines = headerLinesOption();
    const std::string header = reportColumnHeader(true, kLogEol);
    // Built once, so both logs receive the same text and time even if the clock moves on between
    // the two appends.
    const std::string line = withEol(reportLine(r, true));

    TLogControlBlock& serialLog = r.vidTable.serialLog;
    serialLog.headerRollover = headerLines;
    // Limits only the log of this serial number; the shared log below gets a line on every call.
    if (serialLog.isDue()) {
        serialLog.markNow();
        serialLog.getPath_SerialNum(r.sourceIpText, r.serial());
        serialLog.append(header, line);
    }

    daily_.headerRollover = headerLines;
    // One control block serves all records, so the path is set again from this record's source
    // address before each append. Otherwise the line would go to the file of the record logged
    // before it.
    daily_.getPath_Month(r.sourceIpText, "default");
    daily_.append(header, line);
}

void TelemetryLogs::logTelemetry2018(TInverterRecord& r) {
    if (!options().telem2018Log || !isTelemetry2018Serial(r.serial()))
        return;
    // Read once and handed to both the header and the line, so the optional boot reason column
    // appears in both or in neither.
    const bool bootReason = options().useRcon != 0;
    TLogControlBlock& log = r.vidTable.telemetryLog;
    log.headerRollover = headerLinesOption();
    log.getPath_SerialNum_Telemetry({}, r.serial());
    log.append(telemetry2018Header(bootReason, kLogEol), withEol(telemetry2018Line(r, bootReason)));
}

std::string telemetry2018Header(bool withBootReason, std::string_view eol) {
    // Starts with a line end, which sets a repeated header apart from the lines above it. Titles
    // and dashes must keep equal widths, so a new column needs a change in both rows and in
    // telemetry2018Line.
    std::string out(eol);
    out += "Date and Time      Serial-No  RS  LIFE-KWH  PIC24-CLOCK  ";
    if (withBootReason)
        out += "Boot-RCON-Mnemonic-Codes ";
    out += "FIRMWARE  Alarm-Mnemonic-Codes----  ACW  PVDC  DCL  FRQ  ACV  P24-TEMP  BUCK-PWM  MPPT "
           "TRACKING INFO------------------------------------------------------";
    out += eol;
    out += "-----------------  ---------  --  --------  -----------  ";
    if (withBootReason)
        out += "------------------------ ";
    out += "--------  ------------------------  ---  ----  ---  ---  ---  --------  --------  "
           "------------------------------------------------------------------------";
    out += eol;
    return out;
}

// The fields follow the order of the titles in telemetry2018Header. The result has no line end;
// logTelemetry2018 adds it.
std::string telemetry2018Line(const TInverterRecord& r, bool withBootReason) {
    const DisplayRow& row = r.listRow;
    std::string out = dateTimeStamp(dayFirstDates());
    out += ' ';
    // Adds no padding of its own, so a column lines up only if its text already has the column's
    // width.
    auto field = [&out](const std::string& text) {
        out += text;
        out += "  ";
    };
    field(row.serial);
    field(row.linkQuality);
    field(row.lifetime);
    field(row.controllerClock);
    if (withBootReason)
        field(row.bootReason);
    field(row.firmwareVersion);
    // Padded and also cut to exactly 24 characters, the width of its dashes, so a long alarm list
    // cannot push the later columns aside.
    field(strf("%-24.24s", block2018AlarmCodes(r.block2018).c_str()));
    field(strf("%3s", row.acWatts.c_str()));
    field(row.pvVolts);
    field(row.dcLink);
    field(row.frequency);
    field(row.acVolts);
    field(strf("%8s", row.temperature.c_str()));
    field(row.buckPwm);
    out += row.mppt;
    // The trailer goes before the line end: written after it, with no line
    // end of its own, it would run into the next line's time stamp.
    out += r.vidTable.trailer;
    return out;
}

} // namespace vel
