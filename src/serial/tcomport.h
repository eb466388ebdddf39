#pragma once
// The serial port of the USB radio: names, finds, opens, checks and closes
// it, sets its speed, and moves raw bytes both ways without ever waiting.
//
// The port is found in one of three modes:
//   - auto scan (fixed port 0, no device path): the lowest COM number whose
//     device text names a known radio bridge and that opens is used;
//   - fixed port (1..75): only that COM number, whatever device it is;
//   - device path (the DEVICE setting or --device): only that path, followed
//     through symbolic links at every open, whatever device it is.
// A service takes only the radio it is given: with requireChosenDevice() the
// auto scan opens nothing and the port waits for DEVICE or PORT, saying what
// to set.
// The owner calls open_auto() once a second; a port whose device has gone is
// closed there and looked for again.
//
// Port names: the name options keep their Windows meaning for the names the
// debug lines and reports show ("COM3", "\\.\COM12"); both forms of a number
// lead to the same device node here (see platform/serial_ports.h).
//
// All calls come from the main thread, except during an XModem upload: the
// worker then claims the port, and until it lets go every other thread's
// read, write, purge, speed change, open and close is refused (0 bytes, or a
// non-zero result) with a debug line.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/debug.h"
#include "platform/port_lock.h"
#include "platform/serial_device.h"
#include "platform/serial_ports.h"
#include "serial/radio_port.h"

namespace vel {

struct Options;

class TComPort : public ManagedRadioPort {
  public:
    static constexpr int kDefaultBaud = 115200;
    static constexpr int kMinBaud = 19200;

    explicit TComPort(platform::SerialPortDirectory directory = platform::SerialPortDirectory());
    ~TComPort() override;
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Settings the owner copies in. applyOptions takes PORT, ComPortDebug and
    // DEVICE (a device path from the command line wins over DEVICE).
    void applyOptions(const Options& o) override;
    void setDebug(int on) { debug_ = on; }
    void setFixedPort(int port) { fixedPort_ = port; }
    void setDevicePath(std::string path) { devicePath_ = std::move(path); }
    void setCommandLineDevice(std::string path) { commandLineDevice_ = std::move(path); }
    void setNameOptions(int shortNames, int longNames);
    void setVerifyDebug(int on) { verifyDebug_ = on; }
    // No auto scan: without DEVICE or PORT nothing is opened.
    void requireChosenDevice() { chosenOnly_ = true; }
    bool scanAllowed() const { return !chosenOnly_; }
    // The command that lists the serial devices ("veld --list-ports"),
    // named in the hints of what to set.
    void setListCommand(std::string command) { listCommand_ = std::move(command); }

    std::string port_name(int port, int allowLong) const;
    int open_port(int port, int baud);
    void close() override;
    int setBaud(int baud) override;
    void purge();
    int read(uint8_t* buf, int max) override;
    int waitFd() const override { return device_.fd(); }
    int write(const uint8_t* buf, int count) override;
    int writeDirect(const uint8_t* buf, int count) override;
    int getChar(uint8_t* c) { return read(c, 1); }
    int putChar(uint8_t c);
    int isValidComPort(const char* deviceText);
    int open_verify();
    int open_by_scan();
    // Also says, once, why the port it wanted would not open (cause "usb"
    // of the problem reporter), and ends that when a port opens.
    int open_auto() override;
    void open_test(LineSink& report);
    void scan_report(LineSink& report, int namesOnly);
    bool isOpen() const override { return open_ != 0; }

    // The calling thread becomes the port's only user until it releases it
    // (waits for a call of another thread to finish first).
    void claimExclusive();
    void releaseExclusive();
    // Another thread holds the port now.
    bool claimedByOther() const;

    int baud() const override { return baud_; }
    int currentPort() const { return currentPort_; }
    int fixedPort() const { return fixedPort_; }
    int testCount() const { return testCount_; }
    const std::string& path() const { return path_; }
    const std::string& devicePath() const { return devicePath_; }
    // The device node the open port reads from ("" while closed).
    const std::string& openedDevice() const { return openedDevice_; }
    // The speed the device itself reports (0 while closed).
    int deviceSpeed() const { return device_.speed(); }

  private:
    class Use;
    bool fixedMode() const { return fixedPort_ != 0 || !devicePath_.empty(); }
    int openAutoStep();
    int openPath(const std::string& name, const std::string& node, int port, int baud);
    // The UUCP lock, then the device itself: 0 or an errno value (EBUSY when
    // another program holds the port).
    int openDevice(const std::string& node);
    int openConfiguredDevice();
    bool lookUp(std::string& name, std::string& text) const;
    void noteOpenFailure(const std::string& name, const std::string& node, int err);
    void noteOpenSuccess(const std::string& node);
    // "set DEVICE in section [USB] of VEL.INI; <list command> lists ..."
    std::string whatToSet() const;
    // "COM4 (/dev/ttyUSB3)", or the path alone when the port is named by it.
    static std::string portAndNode(const std::string& name, const std::string& node);

    platform::SerialPortDirectory directory_;
    platform::SerialDevice device_;
    platform::UucpLock uucp_;
    int debug_ = 0;
    int open_ = 0;
    std::string path_;
    int currentPort_ = 0;
    int fixedPort_ = 0;
    int shortNames_ = 0;
    int longNames_ = 0;
    int verifyDebug_ = 0;
    int baud_ = kDefaultBaud;
    uint8_t oneByte_ = 0;
    int testCount_ = 0;
    std::string devicePath_;        // DEVICE setting, or --device
    std::string commandLineDevice_; // --device, kept over each options copy
    bool chosenOnly_ = false;       // no auto scan (a service)
    std::string listCommand_;       // "veld --list-ports", for the hints
    std::string openedDevice_;      // node behind the open port
    bool openedByPath_ = false;     // opened through the device path
    // Last open error written to the debug log per device node: a port
    // retried every second is reported once, not every second.
    std::map<std::string, int> reportedFailures_;
    // Why the first port tried in this once-a-second check would not open.
    std::string passProblem_;
    // Held by the claiming thread for a whole upload, and by any other
    // thread for the length of one call.
    mutable std::recursive_mutex useMutex_;
    std::atomic<std::thread::id> owner_{};
};

} // namespace vel
