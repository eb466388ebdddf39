#include "inverter/site_totals.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "base/debug.h"
#include "base/logfiles.h"
#include "base/options.h"
#include "base/text.h"
#include "inverter/inverter_record.h"
#include "inverter/report_line.h"

namespace vel {
namespace {

// The stored text as written by "%.2f", which uses the decimal comma under
// some locales.
double storedKwh(std::string_view text) {
    std::string t(text);
    for (char& c : t)
        if (c == ',')
            c = '.';
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

} // namespace

SiteTotals::SiteTotals() {
    reset();
}

void SiteTotals::setLogOptions(uint32_t headerLines, uint32_t intervalSeconds) {
    log_.headerRollover = static_cast<int32_t>(std::min<uint32_t>(headerLines, INT32_MAX));
    log_.interval = static_cast<int32_t>(std::min<uint32_t>(intervalSeconds, INT32_MAX));
}

void SiteTotals::reset() {
    count_ = 0;
    wattSum_ = 0;
    kw_ = 0;
    kwh_ = 0;
    formatTexts();
}

void SiteTotals::add(const TInverterRecord& r) {
    ++count_;
    wattSum_ += r.header.acPower;
    kw_ += r.header.acPower / 1000.0;
    kwh_ += r.dayEnergy.dayWh / 1000.0;
}

void SiteTotals::formatTexts() {
    wattText_ = strf("%d", wattSum_);
    kwText_ = strf("%.2f", kw_);
    kwhText_ = strf("%.2f", kwh_);
}

// The stored day energy (Date-Kwh1, AC-Kwh1) carries the day's highest total:
// on the same day the sum is raised to it, so inverters that went silent
// keep their share and a restart resumes where it left off; on a new day the
// current sum starts the day.
int32_t SiteTotals::finish() {
    if (count_ == 0)
        return 0;
    Options& o = options();
    const int32_t today = julianDay(clock().now());
    if (o.dateKwh1 == static_cast<uint32_t>(today)) {
        const double stored = storedKwh(o.acKwh1);
        if (stored > kwh_)
            kwh_ = stored;
    } else {
        o.dateKwh1 = static_cast<uint32_t>(today);
    }
    formatTexts();
    copyText(o.acKwh1, kwhText_.c_str());
    return count_;
}

void SiteTotals::intervalLog() {
    if (!log_.isDue())
        return;
    log_.markNow();
    if (count_ == 0)
        return;
    log_.getPath_Month({}, "interval");
    std::string header(kLogEol);
    header += dateColumnTitle() + "      Inv  AC-Out  AC-kWh ";
    header += kLogEol;
    header += "-----------------  ---  ------  ------ ";
    header += kLogEol;
    if (finish() == 0)
        return;
    const std::string line = dateTimeStamp(dayFirstDates()) +
                             strf("  %2d  %6s  %6s", count_, kwText_.c_str(), kwhText_.c_str()) +
                             std::string(kLogEol);
    log_.append(header, line);
}

} // namespace vel
