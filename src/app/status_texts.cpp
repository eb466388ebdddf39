/*
 * Formats port, speed, power and energy values as short label texts.
 */
#include "app/status_texts.h"

#include "base/text.h"

namespace vel {

std::string speedText(int baud) {
    // Whole-number division drops the remainder: 57600 gives "57k".
    return strf("%dk", baud / 1000);
}

std::string usbStatusText(bool open, int port, int baud) {
    if (!open)
        return "USB IDLE";
    return strf("USB COM-%d %s", port, speedText(baud).c_str());
}

std::string powerText(double kw) {
    return strf("%.2f kW", kw);
}

std::string dayEnergyText(double kwh) {
    return strf("%.2f kWh", kwh);
}

} // namespace vel
