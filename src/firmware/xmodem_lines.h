#pragma once
// The ports an XModem transfer runs over: VEL's radio port, claimed for the
// transfer's length, and a serial device opened by velfw.
#include "firmware/xmodem.h"
#include "platform/serial_device.h"
#include "serial/tcomport.h"

namespace vel {

class ComPortLine : public XModemLine {
  public:
    explicit ComPortLine(TComPort& port) : port_(port) {}
    int read(uint8_t* buf, int max) override { return port_.read(buf, max); }
    int write(const uint8_t* buf, int count) override { return port_.write(buf, count); }
    void purge() override { port_.purge(); }
    void prepare() override;
    bool acquire() override;
    void release() override { port_.releaseExclusive(); }

  private:
    TComPort& port_;
};

class DeviceLine : public XModemLine {
  public:
    explicit DeviceLine(platform::SerialDevice& device) : device_(device) {}
    int read(uint8_t* buf, int max) override { return device_.read(buf, max); }
    int write(const uint8_t* buf, int count) override { return device_.write(buf, count); }
    void purge() override { device_.purgeInput(); }

  private:
    platform::SerialDevice& device_;
};

} // namespace vel
