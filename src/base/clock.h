#pragma once
// Local wall-clock time as the logs, day energy and reports see it. Tests
// install their own clock to cross midnight without waiting.
#include <cstdint>

namespace vel {

struct LocalTime {
    int year = 2000; // four digits
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    uint32_t msOfDay() const {
        return static_cast<uint32_t>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
    }
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
};

// The process-wide clock (the system's local time unless replaced).
const Clock& clock();

// Installs a clock for the life of the object (tests).
class ScopedClock {
  public:
    explicit ScopedClock(const Clock& c);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    const Clock* previous_;
};

// A clock that says what it is told.
class FixedClock : public Clock {
  public:
    explicit FixedClock(LocalTime t = {}) : t_(t) {}
    LocalTime now() const override { return t_; }
    void set(LocalTime t) { t_ = t; }

  private:
    LocalTime t_;
};

// Julian Day Number of a calendar date (integer Fliegel-Van Flandern).
int32_t julianDay(int year, int month, int day);
inline int32_t julianDay(const LocalTime& t) {
    return julianDay(t.year, t.month, t.day);
}

} // namespace vel
