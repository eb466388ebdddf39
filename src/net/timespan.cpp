#include "net/timespan.h"

namespace vel {
namespace {
constexpr uint32_t kMsPerDay = 86400000;
}

timepoint timepoint::of(const LocalTime& t) {
    // A zero year counts as 2000, a zero month or day as 1.
    const int year = t.year == 0 ? 2000 : t.year;
    const int month = t.month == 0 ? 1 : t.month;
    const int day = t.day == 0 ? 1 : t.day;
    return {julianDay(year, month, day),
            static_cast<uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 1000)};
}

timespan timepoint::operator-(const timepoint& start) const {
    timespan s;
    s.days = day - start.day;
    if (ms < start.ms) {
        --s.days;
        s.ms = ms + kMsPerDay - start.ms;
    } else {
        s.ms = ms - start.ms;
    }
    if (s.days < 0) // the clock went back: nothing has elapsed
        return {};
    return s;
}

} // namespace vel
