#pragma once
// What the PAN server needs of the USB radio's port. TComPort implements it;
// tests hand in a fake.
#include <cstdint>

namespace vel {

class RadioPort {
  public:
    virtual ~RadioPort() = default;
    virtual bool isOpen() const = 0;
    // Returns at once with what is waiting (possibly 0 bytes); 0 when closed.
    virtual int read(uint8_t* buf, int max) = 0;
    // Returns the number of bytes written; 0 when closed.
    virtual int write(const uint8_t* buf, int count) = 0;
};

} // namespace vel
