/*
 * Builds one day's power curves as minute means, along with the day's energy, peak and latest
 * output. load() replays logged points and second() adds live readings through the same
 * PowerHistory::add(), so live readings carry on a refilled curve. A reading from another day
 * makes second() start over first.
 */
#include "inverter/day_power.h"

#include <algorithm>

#include "base/clock.h"

namespace vel {

void PowerHistory::clear() {
    points_.clear();
    bucket_ = -1;
    sum_ = 0;
    readings_ = 0;
}

PowerHistory::Change PowerHistory::add(int32_t secondOfDay, double value) {
    const int32_t bucket = secondOfDay / kBucketSeconds;
    // After a reading at second 125, one at 110 (an earlier minute) or 122 (the same minute) is
    // refused, which keeps the points in time order.
    if (bucket < bucket_ || (!points_.empty() && secondOfDay < points_.back().secondOfDay))
        return Change::None;
    if (bucket == bucket_) {
        sum_ += value;
        ++readings_;
        // For seconds from 0 up, a matching bucket means a point was already appended, so back()
        // exists; clear() resets both together.
        points_.back() = {secondOfDay, sum_ / readings_};
        return Change::Replaced;
    }
    bucket_ = bucket;
    sum_ = value;
    readings_ = 1;
    points_.push_back({secondOfDay, value});
    return Change::Appended;
}

// The chosen inverter is kept, so its curve fills again on the new day without another
// selectInverter().
void DayPower::startDay(int32_t julianDay) {
    day_ = julianDay;
    site_.clear();
    inverterCurve_.clear();
    dayKwh_ = 0;
    peakKw_ = 0;
    nowKw_ = 0;
}

void DayPower::load(const LocalTime& day, const std::vector<IntervalPoint>& points) {
    startDay(julianDay(day));
    // A clock set back during the day wrote its lines out of order.
    std::vector<IntervalPoint> sorted = points;
    // Needed because add() refuses readings that go back in time. Being stable, the sort leaves
    // equal seconds in log order, and the later entry sets nowKw_.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const IntervalPoint& a, const IntervalPoint& b) {
                         return a.secondOfDay < b.secondOfDay;
                     });
    for (const IntervalPoint& p : sorted) {
        site_.add(p.secondOfDay, p.kw);
        dayKwh_ = std::max(dayKwh_, p.kwh);
        peakKw_ = std::max(peakKw_, p.kw);
        nowKw_ = p.kw;
    }
}

DayPower::Step DayPower::second(const LocalTime& now, double siteKw, double dayKwh,
                                std::optional<double> inverterW) {
    Step step;
    const int32_t today = julianDay(now);
    if (today != day_) {
        startDay(today);
        step.newDay = true;
    }
    const auto secondOfDay = static_cast<int32_t>(now.msOfDay() / 1000);
    step.site = site_.add(secondOfDay, siteKw);
    dayKwh_ = std::max(dayKwh_, dayKwh);
    peakKw_ = std::max(peakKw_, siteKw);
    nowKw_ = siteKw;
    if (inverter_ != 0 && inverterW)
        step.inverter = inverterCurve_.add(secondOfDay, *inverterW);
    return step;
}

void DayPower::selectInverter(uint32_t serial) {
    if (serial == inverter_)
        return;
    inverter_ = serial;
    inverterCurve_.clear();
}

} // namespace vel
