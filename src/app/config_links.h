#pragma once
// What the configuration and debug-options dialogs act on besides the option
// block: the radio's serial port, the platform's auto-login setting, the
// firewall rules and the debug window. The dialogs only hold these interfaces;
// the main window hands in the real objects, tests hand in fakes, and a
// dialog without one simply skips the action.
#include <cstdint>
#include <string>
#include <vector>

#include "base/debug.h"

namespace vel {

// The serial port of the USB radio as the "USB COM" page and the debug
// options drive it. Every call acts on the port at once.
class ConfigPort {
  public:
    virtual ~ConfigPort() = default;
    // 0 = find the port by scanning; n = use only port n.
    virtual void setFixedPort(int port) = 0;
    // The two device-name options: always the short form, always the long form.
    virtual void setNameOptions(bool shortNames, bool longNames) = 0;
    // Sets the open port to this speed (0 changed, non-zero not applied).
    virtual int setBaud(int baud) = 0;
    // Lists the serial devices present, one per line; with namesOnly just the
    // last element of each device's name.
    virtual void scanReport(LineSink& out, bool namesOnly) = 0;
    // The numbered open test of the fixed port, its report into out.
    virtual void debugStep(LineSink& out) = 0;
    // Trace lines of the once-a-second presence check.
    virtual void setVerifyDebug(bool on) = 0;
};

// Writes the user name of automatic log-in to the system's setting.
class AutoLoginWriter {
  public:
    virtual ~AutoLoginWriter() = default;
    struct Result {
        int open = 0;  // result of opening the setting
        int write = 0; // result of writing the value
        // Lines a person needs beside the codes (the file, why it failed).
        std::vector<std::string> notes;
    };
    virtual Result writeUser(const std::string& user) = 0;
};

// Adds the program's firewall rules, its messages into out.
class FirewallRules {
  public:
    virtual ~FirewallRules() = default;
    virtual int addRules(LineSink& out) = 0;
};

// The debug window as the debug-options dialog shows or hides it.
class DebugWindowControl {
  public:
    virtual ~DebugWindowControl() = default;
    virtual bool isShown() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

} // namespace vel
