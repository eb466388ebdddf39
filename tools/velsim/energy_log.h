#pragma once
// The CSV of what each inverter sent, for end-to-end checks of what VEL made
// of it:
//   t          seconds since the run began
//   serial     the inverter's serial number
//   kind       WS (telemetry line), 2018 (ZNet block) or BOOT (keep-alive)
//   power_w    the AC power reported
//   lifetime_wh  the lifetime energy reported (whole Wh)
//   implied_wh   energy implied by this inverter's reports up to t, each
//              power held until the next report (the first report starts at 0)
//   delivered  1 when the report went onto the line whole with a good CRC;
//              0 when it was dropped (terminal unplugged) or sent corrupted
// With detail on, five columns follow (empty for reports other than "WS="
// lines), so readers of the first seven columns need not change:
//   ac_volt, freq, state  AC volts, frequency (Hz) and state byte sent
//   temp_c, up_min        temperature (Celsius) and run time (minutes) sent
#include <cstdio>
#include <string>

#include "site.h"

namespace velsim {

class EnergyLog {
  public:
    EnergyLog() = default;
    ~EnergyLog();
    EnergyLog(const EnergyLog&) = delete;
    EnergyLog& operator=(const EnergyLog&) = delete;

    bool open(const std::string& path, bool detail);
    void record(double t, const Report& r, bool delivered);

  private:
    std::FILE* file_ = nullptr;
    bool detail_ = false;
};

} // namespace velsim
