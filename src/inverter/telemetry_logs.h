#pragma once
// The per-inverter log files written as telemetry arrives: each inverter's
// serial log (at most one line per interval), the day's log of all
// inverters (one line per telemetry update) and, for inverters that report
// in 2018-format frames, their telemetry log. Files are opened, appended to
// and closed for every line; a file that cannot be written is skipped.
#include <string>
#include <string_view>

#include "inverter/log_control_block.h"

namespace vel {

class TInverterRecord;

class TelemetryLogs {
  public:
    // After a text telemetry packet has updated the record: its serial log
    // line when due, and its line in the day's log.
    void logTelemetry(TInverterRecord& record);

    // After a 2018 block has updated the record: its telemetry log line,
    // when the Telem2018-Log option is on and the serial number is in the
    // range these inverters use.
    void logTelemetry2018(TInverterRecord& record);

    const TLogControlBlock& dailyBlock() const { return daily_; }

  private:
    TLogControlBlock daily_; // the day's log of all inverters
};

// Serial numbers of inverters that report in 2018-format frames.
bool isTelemetry2018Serial(uint32_t serial);

// The telemetry log's empty line, column titles and dash line (with or
// without the boot-reason column), each ended by eol.
std::string telemetry2018Header(bool withBootReason, std::string_view eol);
// One telemetry log line of the record's 2018 texts, without line end.
std::string telemetry2018Line(const TInverterRecord& record, bool withBootReason);

} // namespace vel
