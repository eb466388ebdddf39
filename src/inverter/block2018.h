#pragma once
// The 64-byte telemetry block of inverters that report in the older serial
// data protocol (type-26 frames), and its texts.
#include <cstdint>
#include <string>

namespace vel {

class TInverterRecord;
struct DisplayRow;

// Reading the block's fields (16-bit fields are little-endian).
struct Block2018 {
    const uint8_t* b; // 64 bytes

    unsigned u8(int offset) const { return b[offset]; }
    unsigned u16(int offset) const { return unsigned(b[offset]) | unsigned(b[offset + 1]) << 8; }

    unsigned acVolt() const { return u16(18); }
    unsigned dcLink() const { return u16(22); }
    unsigned acPower() const { return u16(24); }
    unsigned pvTenths() const { return u16(26); }
    int tempF() const { return int(u16(28)); }
    int tempC() const { return (tempF() * 5 - 160) / 9; }
    unsigned lifeFraction() const { return u16(30); }
    unsigned lifeK() const { return u16(32); }
    // Tenths of a hertz; 0 while the AC voltage is 0.
    unsigned freqTenths() const { return acVolt() == 0 ? 0 : u16(34); }
    uint16_t alarm() const { return static_cast<uint16_t>(u16(36)); }
    unsigned pwmKhz() const { return u16(40); }
    unsigned pwmPercent() const { return u8(42); }
};

// Fills the 2018 texts of a row from the record's block and sets its
// temperatures from it.
void format2018Row(TInverterRecord& record, DisplayRow& row);

// The MPPT tracking values of the block as one text.
std::string mpptText(const uint8_t* block);

// The alarm codes of the block's alarm word ("0x.. +[..]"), empty for 0.
std::string block2018AlarmCodes(const uint8_t* block);

} // namespace vel
