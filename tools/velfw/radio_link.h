#pragma once
// What the over-the-air commands share: the USB radio's serial device as
// the PAN server reads and writes it, opened and set to speed with the
// failure said on stderr, and the clock their sessions run on.
#include <cstdint>
#include <string>

#include "platform/serial_device.h"
#include "serial/radio_port.h"

namespace velfw {

class DevicePort : public vel::RadioPort {
  public:
    explicit DevicePort(vel::platform::SerialDevice& device) : device_(device) {}
    bool isOpen() const override { return device_.isOpen() && !device_.lost(); }
    int read(uint8_t* buf, int max) override { return device_.read(buf, max); }
    // Bytes a pseudo-terminal or bridge refuses for a moment are tried again.
    int write(const uint8_t* buf, int count) override;

  private:
    vel::platform::SerialDevice& device_;
};

// Opens and configures the device; false after saying why as "velfw CMD: ...".
bool openRadio(vel::platform::SerialDevice& port, const char* command, const std::string& device,
               long long baud);

// A decimal number within [lo, hi].
bool parseNumber(const std::string& text, long long lo, long long hi, long long& out);

// Milliseconds of the monotonic clock.
uint64_t nowMs();

} // namespace velfw
