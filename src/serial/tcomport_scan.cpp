// Finding the radio's port: the device test, the presence check, the scan,
// the once-a-second check, and the two reports of the configuration dialog.
#include <cerrno>
#include <cstring>

#include "base/problems.h"
#include "base/text.h"
#include "serial/tcomport.h"

namespace vel {

int TComPort::isValidComPort(const char* deviceText) {
    if (std::strstr(deviceText, "Prolific") || std::strstr(deviceText, "Silabs") ||
        std::strstr(deviceText, "USBSER"))
        return 1;
    if (!fixedMode())
        return 0;
    VEL_DEBUG(debug_, "Type: [ %s ]", deviceText);
    VEL_DEBUG(debug_, "Warning: Locked but Unknown Type: %s", deviceText);
    return 1;
}

// The name the open port goes by and its device text now; false when the
// device is gone: its node no longer leads to the device we hold, or a read
// or write found it unplugged.
bool TComPort::lookUp(std::string& name, std::string& text) const {
    std::optional<platform::SerialPortEntry> entry;
    std::string node;
    if (openedByPath_) {
        name = devicePath_;
        entry = directory_.describePath(devicePath_);
        node = devicePath_;
    } else {
        name = port_name(currentPort_, 0);
        entry = directory_.find(currentPort_);
        node = entry ? entry->devicePath : std::string();
    }
    if (!entry || !device_.stillAt(node))
        return false;
    text = entry->text;
    return true;
}

int TComPort::open_verify() {
    const int dbg = debug_ && (verifyDebug_ || testCount_ > 0);
    if (open_ == 0)
        return 0;
    std::string name;
    std::string text;
    const bool present = lookUp(name, text);
    VEL_DEBUG(dbg, "QueryDosDevice(%s)=%d %s", name.c_str(), static_cast<int>(text.size()),
              text.c_str());
    if (!present) {
        errorLog(
            strf("TComPort: %s has gone; port closed", portAndNode(name, openedDevice_).c_str()));
        close();
        return 0;
    }
    if (!isValidComPort(text.c_str())) {
        VEL_DEBUG(dbg, "isValidComPort=0");
        close();
        return 0;
    }
    VEL_DEBUG(dbg, "api_debug_step");
    if (fixedMode())
        VEL_DEBUG(dbg, "open_verify() OK [LOCKED] COM-%d step=%d", currentPort_, testCount_);
    else
        VEL_DEBUG(dbg, "open_verify() OK COM-%d", currentPort_);
    return 1;
}

int TComPort::open_by_scan() {
    // One look at the machine per scan, not one per number.
    const auto ports = directory_.scan();
    for (const auto& e : ports) {
        if (!isValidComPort(e.text.c_str()))
            continue;
        if (open_ != 0)
            return 0;
        const std::string name = port_name(e.com, 0);
        VEL_DEBUG(debug_, "isOpen=%d Found port %s %s", open_, name.c_str(), e.text.c_str());
        // A port some other program has open is its port, whether or not
        // that program locks it: the scan neither opens nor writes to it.
        if (const pid_t other =
                platform::deviceOpenedElsewhere(e.devicePath, directory_.procRoot())) {
            VEL_DEBUG(debug_, "%s is open in process %d; skipped", name.c_str(), int(other));
            continue;
        }
        // Any failure (held by another program included) moves on to the next.
        if (open_port(e.com, baud_) == 0) {
            VEL_DEBUG(debug_, "port open OK  %s %s", name.c_str(), e.text.c_str());
            return 1;
        }
    }
    if (open_ != 0) {
        VEL_DEBUG(debug_, "*** Close *** Lost port ");
        close();
    }
    return 0;
}

int TComPort::open_auto() {
    // During an upload the port is the transfer's; its open and close below
    // would be refused anyway.
    if (claimedByOther())
        return 0;
    // After a port test the port stays as the test left it.
    if (testCount_ > 0)
        return 0;
    passProblem_.clear();
    const int opened = openAutoStep();
    // Said where the user looks: the first port that would not open, until
    // one opens. A scan that finds no radio at all is not a failure: a site
    // may take its lines over the network only.
    if (open_ == 0 && !passProblem_.empty())
        problems().report("usb", passProblem_);
    else
        problems().clear("usb");
    return opened;
}

int TComPort::openAutoStep() {
    if (!devicePath_.empty()) {
        if (open_ != 0 && openedByPath_ && openedDevice_ == devicePath_) {
            open_verify();
            return 0;
        }
        close();
        return openConfiguredDevice() == 0 ? 1 : 0;
    }
    if (fixedPort_ != 0) {
        if (open_ != 0 && !openedByPath_ && currentPort_ == fixedPort_) {
            open_verify();
            return 0;
        }
        close();
        return open_port(fixedPort_, baud_) == 0 ? 1 : 0;
    }
    if (openedByPath_)
        close();
    if (chosenOnly_) {
        // A service takes no device it was not given: a coordinator of
        // another program may sit on a bridge of the same kind.
        close();
        passProblem_ = "USB: no radio device set: " + whatToSet();
        return 0;
    }
    if (open_verify() == 1)
        return 0;
    return open_by_scan();
}

void TComPort::open_test(LineSink& report) {
    close();
    close();
    ++testCount_;
    report.writeLine(strf("1) using LOCKED port %d", fixedPort_));
    const bool byPath = !devicePath_.empty();
    const std::string name = byPath ? devicePath_ : strf("\\\\.\\COM%d", fixedPort_);
    const std::string node = byPath ? devicePath_ : directory_.devicePathOf(fixedPort_);
    report.writeLine(strf("2) Using Path=%s", name.c_str()));
    const int err = openDevice(node);
    if (err != 0) {
        report.writeLine(strf("3) CreateFile() [ERROR]: Could not open %s", name.c_str()));
        report.writeLine("Fatal error. Test aborted...");
        noteOpenFailure(name, node, err);
        return;
    }
    report.writeLine("3) CreateFile() [OK]");
    if (device_.configure(baud_))
        report.writeLine("4) SetCommState() [OK] ");
    else
        report.writeLine("4) SetCommState() [ERROR]0");
    open_ = 1;
    path_ = name;
    currentPort_ = fixedPort_;
    openedDevice_ = node;
    openedByPath_ = byPath;
    noteOpenSuccess(node);
    // The once-a-second check stops after a test: what it said is over.
    problems().clear("usb");
    report.writeLine("Open Test Finished");
}

void TComPort::scan_report(LineSink& report, int namesOnly) {
    for (const auto& e : directory_.scan()) {
        const std::string last(platform::lastElement(e.text));
        if (namesOnly)
            report.writeLine(last);
        else
            report.writeLine(strf("COM%d=%s  [ %s ]", e.com, e.text.c_str(), last.c_str()));
    }
}

} // namespace vel
