#pragma once
// Reads back the day's site-totals interval log, so that a restart during the
// day shows the power curve from the morning on and not only from now.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct IntervalPoint {
    int32_t secondOfDay = 0; // 0..86399, from the line's time stamp
    int32_t inverters = 0;
    double kw = 0;  // site AC output
    double kwh = 0; // the day's energy so far
};

// The data lines of an interval log's text, in file order. Headers, dash
// lines, empty lines and anything damaged (a line cut short by a power cut)
// are skipped. Either date order is accepted: the file already names the day,
// only the time of day counts.
std::vector<IntervalPoint> parseIntervalLog(std::string_view text);

// The points of the file at `path`; none when it is missing or unreadable.
// A file larger than kMaxIntervalLogBytes is read from its tail only (a day
// at one line a second is far smaller).
inline constexpr std::size_t kMaxIntervalLogBytes = 16u << 20;
std::vector<IntervalPoint> readIntervalLog(const std::string& path);

} // namespace vel
