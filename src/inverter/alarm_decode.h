#pragma once
// The inverter's alarm word as texts: the bracketed mnemonics, the short
// codes and a description line per alarm.
#include <cstdint>
#include <span>
#include <string>

namespace vel {

struct AlarmInfo {
    uint16_t bit;
    const char* mnemonic;
    const char* code;
    const char* description;
};

// The alarms in the order they are listed (SURGE 0x2000 comes before PHASE
// 0x1000).
std::span<const AlarmInfo> alarmTable();

struct AlarmText {
    std::string longList;    // "[DISCONNECT]+[OVER_+VOLT]"
    std::string codeList;    // "0x03 +[DISC]+[AC+p]" (with the hex prefix)
    std::string description; // " Alarm [DISCONNECT] Inverter output is OFF.\n" per alarm
    int count = 0;           // alarms set
};

// With hexPrefix both lists start with "0x%.2x " of the word; the first
// mnemonic then replaces that prefix in the long list, while the codes are
// appended after it. Each text stops growing once it holds more than 256
// characters.
AlarmText decodeAlarms(uint16_t word, bool hexPrefix);

} // namespace vel
