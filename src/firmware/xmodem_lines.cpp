/*
 * Readies a serial port for a transfer; a claim that finds the port closed is given back.
 */
#include "firmware/xmodem_lines.h"

namespace vel {

void ComPortLine::prepare() {
    if (port_.baud() != TComPort::kDefaultBaud)
        port_.setBaud(TComPort::kDefaultBaud);
}

bool ComPortLine::acquire() {
    port_.claimExclusive();
    if (port_.isOpen())
        return true;
    port_.releaseExclusive();
    return false;
}

} // namespace vel
