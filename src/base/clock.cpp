/*
 * Keeps one process-wide pointer to a clock, which starts at the system clock; ScopedClock swaps
 * it and puts the old one back, and callers read the time through clock().
 */
#include "base/clock.h"

#include <chrono>
#include <ctime>

namespace vel {
namespace {

class SystemClock : public Clock {
  public:
    LocalTime now() const override {
        using namespace std::chrono;
        const auto tp = system_clock::now();
        const std::time_t secs = system_clock::to_time_t(tp);
        // The logs, rows and day energy ask for the time thousands of times a
        // second; the calendar part changes once a second.
        thread_local std::time_t cachedSecs = -1;
        thread_local std::tm tm{};
        if (secs != cachedSecs) {
            localtime_r(&secs, &tm);
            cachedSecs = secs;
        }
        LocalTime t;
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        t.second = tm.tm_sec;
        t.millisecond =
            static_cast<int>(duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000);
        return t;
    }
};

const SystemClock systemClock;
const Clock* current = &systemClock;

} // namespace

const Clock& clock() {
    return *current;
}

ScopedClock::ScopedClock(const Clock& c) : previous_(current) {
    current = &c;
}
// Nested scopes must end in reverse order, since each puts back the clock it found.
ScopedClock::~ScopedClock() {
    current = previous_;
}

int32_t julianDay(int year, int month, int day) {
    // Truncating division makes this -1 for January and February and 0 from March on, so those two
    // months count with the year before. 2000-01-01 gives 1 - 32075 + 2483334 + 336 - 51 =
    // 2451545.
    const int a = (month - 14) / 12;
    return day - 32075 + 1461 * (year + 4800 + a) / 4 + 367 * (month - 2 - a * 12) / 12 -
           3 * ((year + 4900 + a) / 100) / 4;
}

} // namespace vel
