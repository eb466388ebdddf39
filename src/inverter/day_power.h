#pragma once
// The day's power curve behind the chart window: the site's AC output and,
// on request, one inverter's, kept whether or not the window is open so that
// opening it shows the whole day. Fed once a second; readings are averaged
// into one point a minute, so a day is at most 1,440 points per curve and a
// redraw stays cheap however long the program runs.
#include <cstdint>
#include <optional>
#include <vector>

#include "inverter/interval_log_reader.h"

namespace vel {

struct LocalTime;

struct PowerPoint {
    int32_t secondOfDay = 0; // of the latest reading in the point's minute
    double value = 0;        // mean of the minute's readings
};

// One curve. Readings that go back in time (the clock was set back) are left
// out until the time passes the last point again.
class PowerHistory {
  public:
    static constexpr int32_t kBucketSeconds = 60;
    enum class Change { None, Appended, Replaced };

    void clear();
    Change add(int32_t secondOfDay, double value);
    const std::vector<PowerPoint>& points() const { return points_; }

  private:
    std::vector<PowerPoint> points_;
    int32_t bucket_ = -1;
    double sum_ = 0;
    int32_t readings_ = 0;
};

class DayPower {
  public:
    struct Step {
        bool newDay = false; // both curves were cleared first
        PowerHistory::Change site = PowerHistory::Change::None;
        PowerHistory::Change inverter = PowerHistory::Change::None;
    };

    // The interval log's points of `day` (the start-up refill); whatever the
    // curves held is replaced.
    void load(const LocalTime& day, const std::vector<IntervalPoint>& points);

    // One second: the site's output in kW and the day's energy, and the
    // chosen inverter's output in W when it is reporting.
    Step second(const LocalTime& now, double siteKw, double dayKwh,
                std::optional<double> inverterW);

    // The inverter whose curve is kept (0: none); a change starts its curve
    // afresh.
    void selectInverter(uint32_t serial);
    uint32_t inverter() const { return inverter_; }

    const PowerHistory& site() const { return site_; }
    const PowerHistory& inverterCurve() const { return inverterCurve_; }
    // The day's energy: never drops during a day, as the main window's.
    double dayKwh() const { return dayKwh_; }
    double peakKw() const { return peakKw_; }
    // The latest reading (the curve shows minute means).
    double nowKw() const { return nowKw_; }

  private:
    void startDay(int32_t julianDay);

    int32_t day_ = 0;
    PowerHistory site_;
    PowerHistory inverterCurve_;
    uint32_t inverter_ = 0;
    double dayKwh_ = 0;
    double peakKw_ = 0;
    double nowKw_ = 0;
};

} // namespace vel
