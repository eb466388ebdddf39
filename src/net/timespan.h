#pragma once
// Elapsed time as whole days plus milliseconds within the day, the way the
// connection descriptions and reports count how long a connection is up.
#include <cstdint>

#include "base/clock.h"

namespace vel {

// An elapsed time.
struct timespan {
    int32_t days = 0;
    uint32_t ms = 0; // within the day

    uint32_t hours() const { return ms / 3600000; }
    uint32_t minutes() const { return ms / 60000 % 60; }
    uint32_t seconds() const { return ms / 1000 % 60; }
};

// A moment: the date as a Julian Day Number and the time of day, at
// one-second resolution.
struct timepoint {
    int32_t day = 0;
    uint32_t ms = 0;

    static timepoint of(const LocalTime& t);
    static timepoint now() { return of(clock().now()); }

    // The time from `start` to this moment, borrowing a day when the time of
    // day is smaller.
    timespan operator-(const timepoint& start) const;
};

} // namespace vel
