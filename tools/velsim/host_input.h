#pragma once
// Bytes VEL writes to the radio (command lines, ZNet frames, AT commands).
// For now they are read and dropped, so the terminal never fills up; this is
// where a command decoder will hand requests to the site model.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velsim {

class HostInput {
  public:
    void feed(const uint8_t* bytes, size_t n, double now) {
        received_ += n;
        if (onBytes)
            onBytes(bytes, n, now);
    }
    // A mode that answers the host (the USB bootloader) takes the bytes here.
    std::function<void(const uint8_t*, size_t, double)> onBytes;
    uint64_t received() const { return received_; }

  private:
    uint64_t received_ = 0;
};

} // namespace velsim
