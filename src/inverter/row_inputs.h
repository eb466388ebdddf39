#pragma once
// What an inverter record's display rows are made of, apart from the time:
// its header, bootloader and 2018-block state, firmware and boot texts, name
// and the display options. When none of it changed since the rows were
// formatted, a once-a-second refresh only has to move the texts that follow
// the clock instead of formatting twenty slots again for every inverter.
#include <array>
#include <cstdint>
#include <string>

#include "inverter/packet_header.h"

namespace vel {

class TInverterRecord;

struct RowInputs {
    bool valid = false; // false until the rows were first made
    PacketHeader header;
    int32_t bootloaderMode = 0;
    int32_t count2018 = 0;
    int16_t rssi2018 = 0;
    std::array<uint8_t, 64> block2018{};
    std::string firmwareText;
    std::string bootIdleText;
    std::string name;
    bool celsius = false;
    bool dayFirst = false;
    uint32_t headerLines = 0;

    static RowInputs of(const TInverterRecord& record);
    // The record and the display options are what these inputs hold (no
    // copies made: this runs for every record every second).
    bool matches(const TInverterRecord& record, const struct RowContext& context) const;
};

// What the once-a-second refresh hands every record: the pass's report time
// text and the display options, read once per pass.
struct RowContext {
    std::string reportTime;
    bool celsius = false;
    bool dayFirst = false;
    uint32_t headerLines = 0;

    static RowContext now();
};

// "%.2f" of a value, without going through printf (every record, every second).
std::string twoDecimals(double value);
// "%.2d.%d" of (row, seconds): the R.Timer text.
std::string rowTimerText(int32_t row, uint32_t seconds);

} // namespace vel
