#pragma once
// The one-line summary of an inverter that the serial and daily logs and the
// inverter reports share, and its two-line column header.
#include <string>
#include <string_view>

namespace vel {

class TInverterRecord;

// Serial, AC watts, AC volts, frequency, day Wh, lifetime, temperature,
// hardware, firmware, run time, status and alarm codes, two blanks apart,
// each right-aligned in the column of the header's dash line. With a time
// stamp (logs) the date-time stamp leads. The line has no line end.
std::string reportLine(const TInverterRecord& record, bool withTimeStamp);

// An empty line, the column titles and the dash line, each ended by eol.
std::string reportColumnHeader(bool withTimeStamp, std::string_view eol);

// "Date-DMY Time" or "Date-MDY Time", after the date order in use.
std::string dateColumnTitle();

} // namespace vel
