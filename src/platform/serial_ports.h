#pragma once
// The serial devices of this machine as numbered COM ports.
//
// A serial device is a tty that sysfs shows with a driver behind it
// (<sys>/class/tty/<name>/device/driver) and a character device node
// <dev>/<name>. Placeholder UART ports (sysfs "type" 0) are left out.
//
// Numbering, the same for the same device name every time it is plugged in:
//   ttyUSB0 .. ttyUSB39  ->  COM 1 .. COM 40   (USB-serial bridges)
//   ttyACM0 .. ttyACM34  ->  COM 41 .. COM 75  (USB CDC devices)
//   every other serial device, in name order ->  COM 76 .. COM 99
// Only COM 1..75 can be chosen as the fixed port; the others are listed in
// the scan report (their numbers shift when such devices come and go) and
// can be used through the DEVICE setting.
//
// Device text: "<device node> <bridge> <driver>" for the bridges the scan
// accepts ("/dev/ttyUSB0 Prolific pl2303", "/dev/ttyUSB1 Silabs cp210x",
// "/dev/ttyACM0 USBSER cdc_acm"), "<device node> <driver>" for any other
// driver ("/dev/ttyUSB2 ftdi_sio").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::platform {

inline constexpr int kLastComPort = 99;

struct SerialPortEntry {
    int com = 0;            // 1..99; 0 for a device outside the numbering
    std::string ttyName;    // "ttyUSB0"
    std::string devicePath; // "/dev/ttyUSB0"
    std::string driver;     // "pl2303"; "" when sysfs names none
    std::string text;       // the device text (see above)
};

// What tells one serial device from another of its kind: the stable names
// udev gives it and, for a USB device, its USB identity (what a udev rule
// can match on).
struct SerialPortIdentity {
    std::vector<std::string> byId; // links in <dev>/serial/by-id that lead to it
    std::string usbVendor;         // "067b"; "" when it is no USB device
    std::string usbProduct;        // "2303"
    std::string usbSerial;         // "" when the device reports none
    std::string usbName;           // "Prolific Technology Inc. USB-Serial Controller"
};

// COM number of a tty name under the fixed part of the rule; 0 for names
// numbered by order (and for names that are no serial device names at all).
int fixedComNumber(std::string_view ttyName);
// The tty name of COM 1..75; "" for other numbers.
std::string fixedTtyName(int com);

// The word the scan looks for, for the bridge drivers it accepts; "" else.
std::string_view bridgeWord(std::string_view driver);
std::string deviceText(std::string_view devicePath, std::string_view driver);

// The part of a device text after its last path separator ("/" here, "\"
// in texts written on Windows), the whole text when it has none.
std::string_view lastElement(std::string_view text);

class SerialPortDirectory {
  public:
    // The roots are settable so that tests can lay out a tree of their own.
    // So are the folder of the UUCP lock files and the /proc root through
    // which ports held by other programs are found.
    explicit SerialPortDirectory(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                                 std::string lockFolder = "/run/lock",
                                 std::string procRoot = "/proc");

    // Every serial device present, by ascending COM number.
    std::vector<SerialPortEntry> scan() const;
    // COM n when it is present.
    std::optional<SerialPortEntry> find(int com) const;
    // The device node COM n opens ("" when n has none).
    std::string devicePathOf(int com) const;
    // A device given by path (the DEVICE setting: a node, a /dev/serial/by-id
    // link, a pseudo-terminal), followed to its device: the listed port it is,
    // or for a device sysfs does not list, an entry with COM 0 whose text is
    // the resolved path. None when the path leads to no character device.
    std::optional<SerialPortEntry> describePath(const std::string& path) const;

    // The stable names and USB identity of a listed device. Reads sysfs and
    // the link folders only; opens no device.
    SerialPortIdentity identify(const SerialPortEntry& entry) const;

    const std::string& sysRoot() const { return sysRoot_; }
    const std::string& devRoot() const { return devRoot_; }
    const std::string& lockFolder() const { return lockFolder_; }
    const std::string& procRoot() const { return procRoot_; }

  private:
    std::optional<SerialPortEntry> probe(const std::string& ttyName) const;
    std::vector<std::string> ttyNames() const;

    std::string sysRoot_;
    std::string devRoot_;
    std::string lockFolder_;
    std::string procRoot_;
};

} // namespace vel::platform
