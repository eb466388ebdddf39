#pragma once
// The whole site at a glance: how many inverters report, their AC output and
// the day's energy. Rebuilt once a second from the shown records; the day's
// energy is kept with the settings (Date-Kwh1, AC-Kwh1) so that a restart
// during the day resumes from what was already shown.
#include <cstdint>
#include <string>

#include "inverter/log_control_block.h"

namespace vel {

class TInverterRecord;

class SiteTotals {
  public:
    SiteTotals();

    // The interval log's header repeat and its interval (from the options
    // Report-Header-Lines and Report1-Interval-Timer-Seconds).
    void setLogOptions(uint32_t headerLines, uint32_t intervalSeconds);

    // Count, sums and texts back to zero: the start of a second's pass.
    void reset();
    // Adds one record that is still within the purge time.
    void add(const TInverterRecord& record);
    // Formats the texts and keeps the day's energy from dropping during a
    // day (see the .cpp). With no inverters it changes nothing. Returns the
    // inverter count.
    int32_t finish();
    // Writes one line to the day's interval log when the interval has passed
    // and inverters are reporting.
    void intervalLog();

    int32_t count() const { return count_; }
    int32_t wattSum() const { return wattSum_; }
    double kw() const { return kw_; }   // "AC Output"
    double kwh() const { return kwh_; } // "Solar Day"
    const std::string& wattText() const { return wattText_; }
    const std::string& kwText() const { return kwText_; }
    const std::string& kwhText() const { return kwhText_; }
    const TLogControlBlock& logBlock() const { return log_; }

  private:
    void formatTexts();

    int32_t count_ = 0;
    int32_t wattSum_ = 0;
    double kw_ = 0;
    double kwh_ = 0;
    std::string wattText_;
    std::string kwText_;
    std::string kwhText_;
    TLogControlBlock log_;
};

} // namespace vel
