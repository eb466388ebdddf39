/*
 * Passes the radio console's requests on to the XModem window and the inverter console, held by
 * reference, so both must outlive this host; an empty show callback makes that request do nothing.
 */
#include "app/ui/radio_console_host.h"

#include "consoles/inverter_console.h"
#include "firmware/ui/xmodem_transfer.h"

namespace vel::ui {

int RadioConsoleHost::startXModem(const std::string& path, LineSink& memo) {
    return xmodem_.start(path, memo);
}

void RadioConsoleHost::hideXModemWindow() {
    xmodem_.hide();
}

void RadioConsoleHost::showInverterConsole() {
    if (showInverterConsole_)
        showInverterConsole_();
}

uint32_t RadioConsoleHost::inverterConsoleSerial() const {
    return inverterConsole_.serial();
}

} // namespace vel::ui
