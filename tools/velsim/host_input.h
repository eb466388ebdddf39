#pragma once
// Bytes VEL writes to the radio (command lines, ZNet frames, AT commands).
// For now they are read and dropped, so the terminal never fills up; this is
// where a command decoder will hand requests to the site model.
#include <cstddef>
#include <cstdint>

namespace velsim {

class HostInput {
  public:
    void feed(const uint8_t* /*bytes*/, size_t n, double /*now*/) { received_ += n; }
    uint64_t received() const { return received_; }

  private:
    uint64_t received_ = 0;
};

} // namespace velsim
