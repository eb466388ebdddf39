/*
 * Passes the dialogs' calls on to the TComPort or the platform's auto-login object, turning bools
 * into 1 or 0 on the way. The port is held by reference, so it must outlive its ComPortLink.
 */
#include "app/config_bindings.h"

#include "serial/tcomport.h"

namespace vel {

void ComPortLink::setFixedPort(int port) {
    port_.setFixedPort(port);
}

void ComPortLink::setNameOptions(bool shortNames, bool longNames) {
    port_.setNameOptions(shortNames ? 1 : 0, longNames ? 1 : 0);
}

int ComPortLink::setBaud(int baud) {
    return port_.setBaud(baud);
}

void ComPortLink::scanReport(LineSink& out, bool namesOnly) {
    port_.scan_report(out, namesOnly ? 1 : 0);
}

void ComPortLink::debugStep(LineSink& out) {
    port_.open_test(out);
}

void ComPortLink::setVerifyDebug(bool on) {
    port_.setVerifyDebug(on ? 1 : 0);
}

// Both codes and the notes come from the same write attempt.
AutoLoginWriter::Result AutoLoginLink::writeUser(const std::string& user) {
    const platform::AutoLogin::Result r = login_.writeUser(user);
    return {r.open, r.write, platform::AutoLogin::notes(r)};
}

} // namespace vel
