#pragma once
// The inverters' answers to VEL's VID reads and writes, as an IP site
// gateway passes them on: a read ('c', code 'V') is answered with an 'R'
// reply carrying the variable's text, a write ('c', code 'W') stores the
// text and is acknowledged with a 'W' reply. Only inverters of the site
// answer; anything else is ignored, as a real PAN would.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "site.h"
#include "wire.h"

namespace velsim {

class VidAnswers {
  public:
    explicit VidAnswers(const Site& site);

    // One command line as VEL wrote it ("WS=" base64 and CRC, CR removed);
    // the reply's payload when one is due, else empty.
    Bytes answer(std::string_view line);

    uint64_t reads() const { return reads_; }
    uint64_t writes() const { return writes_; }

  private:
    std::string value(uint32_t serial, uint8_t vid) const;

    const Site& site_;
    std::map<uint32_t, int> index_;                              // serial -> inverter
    std::map<std::pair<uint32_t, uint8_t>, std::string> stored_; // written values
    uint64_t reads_ = 0;
    uint64_t writes_ = 0;
};

// The reply packet: serial and upper MAC, size (value + 2) at 18, the reply
// kind at 19, the VID at 20 and the value from 21; at least 42 bytes.
Bytes vidReply(uint32_t serial, uint8_t kind, uint8_t vid, std::string_view value);

} // namespace velsim
