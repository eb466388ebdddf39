#pragma once
// What VEL writes towards the radio, split into the two things it sends:
// text lines (ended by CR or LF) and command frames (a start byte, the
// payload with escapes, a checksum and an end byte). The USB radio and the
// inverters' side both read VEL this way.
#include <cstddef>
#include <cstdint>
#include <string>

#include "wire.h"

namespace velsim {

class HostStream {
  public:
    enum class Got { Nothing, Line, Frame };

    // Takes one byte; says when it completed a line or a frame, which
    // line() or frame() then hold until the next byte.
    Got push(uint8_t b);
    const std::string& line() const { return line_; }
    // The payload without its checksum.
    const Bytes& frame() const { return frame_; }

  private:
    enum class Rx { Text, Frame } rx_ = Rx::Text;
    bool escape_ = false;
    bool done_ = false; // the last byte completed a line or frame
    Bytes frame_;
    std::string line_;
};

} // namespace velsim
