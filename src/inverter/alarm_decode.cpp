/*
 * Expands a 16-bit alarm word into texts by walking one table of bits, so the table's order is the
 * order of the output. decodeAlarms() builds the three texts and the count in a single pass.
 */
#include "inverter/alarm_decode.h"

#include <cstring>

#include "base/text.h"

namespace vel {
namespace {

// The entries have one bit each and together cover all 16, so a nonzero word gives at least one
// alarm. Blanks inside the quotes are part of the output.
constexpr AlarmInfo kAlarms[] = {
    {0x0001, "DISCONNECT", "DISC", "Inverter output is OFF."},
    {0x0002, "OVER_+VOLT", "AC+p", "Inverter thinks the AC voltage is over 260V."},
    {0x0004, "UNDER.VOLT", "AC-m", "Inverter thinks the AC voltage is under 220V"},
    {0x0008, "OVER.FREQ ", "FR+p", "Inverter thinks the AC frequency is too hight"},
    {0x0010, "UNDER-FREQ", "FR-m", "Inverter thinks the AC frequency is too low"},
    {0x0020, "ISLANDING ", "ISLA", "Inverter detects an islanding error condition"},
    {0x0040, "Run +HOT  ", "Hot+", "Inverter thinks the temperature is too high"},
    {0x0080, "RUN-COLD  ", "Cold", "Inverter thinks the temperature is too low"},
    {0x0100, "TEMP-RANGE", "Rang", "Inverter thinks there is a temperature range problem"},
    {0x0200, "DELAY ", "DELAY ", "DELAY "},
    {0x0400, "DC.Lnk.Low", "DC-L",
     "Inverter thinks the 574V HV-DC power supply (DC-Link) is too low."},
    {0x0800, "DC.Lnk.Hi+", "DC+H",
     "Inverter thinks the 574V HV-DC power supply (DC-Link) is too high"},
    {0x2000, "SURGE", "SURG", "SURGE"},
    {0x1000, "PHASE", "PHASE", "PHASE"},
    {0x4000, "DIAG", "DIAG", "DIAG"},
    {0x8000, "STOP", "STOP", "STOP"},
};

constexpr std::size_t kTextLimit = 256;
constexpr std::size_t kMnemonicLimit = 64;

void append(std::string& text, const std::string& piece) {
    // The size is tested before the piece is added, so a text can pass the limit by one piece but
    // is never cut in the middle of one.
    if (text.size() <= kTextLimit)
        text += piece;
}

} // namespace

std::span<const AlarmInfo> alarmTable() {
    return kAlarms;
}

AlarmText decodeAlarms(uint16_t word, bool hexPrefix) {
    AlarmText out;
    if (hexPrefix) {
        // At least two digits are printed: 3 gives "0x03 " and 0x1001 gives "0x1001 ". For a word
        // of 0 both lists keep just this prefix.
        out.longList = strf("0x%.2x ", word);
        out.codeList = out.longList;
    }
    for (const AlarmInfo& a : kAlarms) {
        if (!(word & a.bit) || std::strlen(a.mnemonic) > kMnemonicLimit)
            continue;
        const std::string bracketed = strf("[%s]", a.mnemonic);
        if (out.count == 0)
            out.longList = bracketed;
        else
            append(out.longList, "+" + bracketed);
        // The plus goes before the first code too, so without the prefix a word of 3 gives
        // "+[DISC]+[AC+p]".
        append(out.codeList, strf("+[%s]", a.code));
        append(out.description, strf(" Alarm %s %s\n", bracketed.c_str(), a.description));
        // Counts the alarm even when append() has left its text out.
        ++out.count;
    }
    return out;
}

} // namespace vel
