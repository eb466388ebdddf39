#pragma once
// What the PAN server needs of the USB radio's port. TComPort implements it;
// tests hand in a fake.
#include <cstdint>

namespace vel {

struct Options;

class RadioPort {
  public:
    virtual ~RadioPort() = default;
    virtual bool isOpen() const = 0;
    // Returns at once with what is waiting (possibly 0 bytes); 0 when closed.
    virtual int read(uint8_t* buf, int max) = 0;
    // Returns the number of bytes written; 0 when closed.
    virtual int write(const uint8_t* buf, int count) = 0;
    // An engineer's own bytes (the radio console's key strokes and bootloader
    // commands): written even while an upload holds the port, as the
    // engineer asked for them then. 0 when closed.
    virtual int writeDirect(const uint8_t* buf, int count) { return write(buf, count); }
    // A descriptor that becomes readable when bytes arrive, so the main loop
    // can sleep until then; -1 when there is none (closed, or a fake).
    virtual int waitFd() const { return -1; }
};

// The port as its owner runs it once a second: settings copied in, speed
// changed, presence checked and the port (re)opened, and closed at the end.
class ManagedRadioPort : public RadioPort {
  public:
    // Takes the port number, the port debug switch and the device path.
    virtual void applyOptions(const Options& o) = 0;
    // The stored speed (a closed port keeps the last one it was given).
    virtual int baud() const = 0;
    // 0 when the speed was set; non-zero when the port is closed or refused it.
    virtual int setBaud(int baud) = 0;
    // Checks the open port is still there, or looks for one and opens it;
    // 1 when a port has just been opened, else 0.
    virtual int open_auto() = 0;
    virtual void close() = 0;
};

} // namespace vel
