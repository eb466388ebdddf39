#pragma once
// Turns a record's packet header into its list and report texts.
#include <cstdint>
#include <string>

#include "inverter/packet_header.h"

namespace vel {

class TInverterRecord;

// Raw link-quality byte r as 0..99: r - 154 when that lies in 0..99, else 99.
int linkQuality(uint8_t raw);

// Refills both display rows of the record from its header (the PV-volts text
// survives). In the bootloader the state is forced to BOOTLOAD, which zeroes
// the power, frequency, voltage, Wh part, temperature, run time and day
// energy. Hands the link quality to the owner's node list.
void formatHeaderRows(TInverterRecord& record);

// The header as the packet logs show it: identity and command on the first
// line, the telemetry values on the second, the alarm mnemonics on a third
// when the alarm word is set.
std::string headerDump(const PacketHeader& h);

} // namespace vel
