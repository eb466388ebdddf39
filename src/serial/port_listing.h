#pragma once
// The serial devices of this machine as an operator choosing the radio needs
// them (the text of "--list-ports"): each device with its COM number, bridge
// and driver, its stable /dev/serial/by-id names, the process that holds it,
// and the two ways to give it to VEL: a DEVICE line for VEL.INI and a udev
// line that names it /dev/vel-radio. Reads sysfs, /dev and /proc only: it
// opens no device and writes no file.
#include <string>

#include "platform/serial_ports.h"

namespace vel {

// The name the packaged udev template gives the chosen radio.
inline constexpr const char* kRadioLinkName = "vel-radio";

// seesAllProcesses: the caller may look into other users' processes (root);
// otherwise the text says that a holder may be missed.
std::string listSerialPorts(const platform::SerialPortDirectory& directory, bool seesAllProcesses);

// The udev line that names this device /dev/vel-radio: by its USB vendor,
// product and serial number when it has them, else by its kernel name.
std::string radioUdevRule(const platform::SerialPortEntry& entry,
                          const platform::SerialPortIdentity& id);

} // namespace vel
