#pragma once
// One forward destination as the forwarder sees each line: its filter list
// and copies of its switches, taken from the settings for every line.
#include <cstdint>

#include "net/forward_list.h"

namespace vel {

struct TRouterId {
    explicit TRouterId(int number) : list(number), destination(number) {}

    TForwardList list;
    int destination; // 1 to 4
    uint32_t active = 0;
    uint32_t mode = 0; // 0 gateway emulation, 1 full
    uint32_t filter = 0;
    // Written into the record; nothing ever sets it, so it stays zero.
    uint8_t gatewayId[4] = {0, 0, 0, 0};
};

} // namespace vel
