#pragma once
// One open serial device (a USB-serial bridge, a CDC device or a
// pseudo-terminal): raw 8N1 without flow control, DTR and RTS held off, reads
// and writes that never wait. A device that reports itself gone on a read or
// a write is marked lost, so the owner's next presence check can close it.
#include <atomic>
#include <cstdint>
#include <string>

namespace vel::platform {

class SerialDevice {
  public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens path (symbolic links followed) for reading and writing without
    // waiting and without becoming the controlling terminal, and takes it for
    // this process alone. Returns 0, or an errno value: ENOENT (no such
    // device), EACCES (permission), ENOTTY (not a serial device), EBUSY (held
    // by another program), ...
    int open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The descriptor to wait on for input (-1 while closed).
    int fd() const { return fd_; }

    // Gives the device raw 8N1 settings at baud. False when the rate is not one
    // the terminal layer knows or the device refuses the settings.
    bool configure(int baud);
    // The output speed the device reports now, in bit/s (0 when unknown).
    int speed() const;

    // Waits until everything written has left the device (no flow control:
    // at most the driver's buffer at the line's speed).
    void drainOutput();
    // Discards what the device has received and not yet been read.
    void purgeInput();

    // What is waiting, at most max bytes; 0 when nothing is.
    int read(uint8_t* buf, int max);
    // Bytes accepted by the device (possibly fewer than count, or 0).
    int write(const uint8_t* buf, int count);

    // A read or write found the device gone (unplugged, other side closed).
    bool lost() const { return lost_.load(std::memory_order_relaxed); }
    // The device is still there: not lost, not hung up, and path still leads
    // to this same character device.
    bool stillAt(const std::string& path) const;

  private:
    void markLostOn(int err);

    int fd_ = -1;
    uint64_t rdev_ = 0;
    // Written by the thread that reads (the XModem worker during a transfer),
    // read by the once-a-second check on the main thread.
    std::atomic<bool> lost_{false};
};

// Whether the terminal layer has a setting for this rate.
bool isSupportedBaud(int baud);

// A short reason for an open error, with a hint where one helps the user.
std::string openErrorText(int err);

} // namespace vel::platform
