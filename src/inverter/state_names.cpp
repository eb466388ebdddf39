/*
 * Translates a state byte into display texts. The low five bits select one entry of a name table,
 * while the high three bits are independent flags that decodeModes gathers into bracketed lists.
 */
#include "inverter/state_names.h"

#include <iterator>

namespace vel {
namespace {

struct StateName {
    const char* shortName;
    const char* longName;
};

// Index = state value; 6 and anything above 8 fall to the error names.
constexpr StateName kStates[] = {
    {"RUN-OK", "OPERATIONAL "},  {"INIT", "INITIALISING"},
    {"DC-LOW", "DC_POWER_LOW"},  {"GEO-DELAY", "CONNECTING  "},
    {"STANDBY", "STANDBY     "}, {"INHIBIT", "INHIBITED   "},
    {"ERRO", "Error"},           {"FAIL ", "MICRO-UNWELL"},
    {"BOOTLOAD", "Error"},
};
constexpr StateName kUnknownState = {"ERRO", "Error"};

const StateName& lookup(uint8_t state) {
    // Masking off the mode flags leaves 0..31, so 0x88 finds entry 8, BOOTLOAD. Values past the
    // table's end get the error names instead of reading beyond it.
    const unsigned s = state & 0x1Fu;
    return s < std::size(kStates) ? kStates[s] : kUnknownState;
}

struct ModeFlag {
    uint8_t bit;
    const char* shortText;
    const char* name;
    const char* description;
};

constexpr ModeFlag kModes[] = {
    {0x80, "ENG ", "ENGINERING", "Engineering mode is ON."},
    {0x40, "TEST", "TEST-MODE+", "Test mode is ON."},
    {0x20, "TEMP", "TEMP-OFF", "*** Caution *** Temperature off test mode."},
};

// The count only decides whether a plus sign joins the entry to the one before it.
void addEntry(std::string& text, const char* entry, int count) {
    text += count == 0 ? "[" : "+[";
    text += entry;
    text += "]";
}

} // namespace

const char* stateShortName(uint8_t state) {
    return lookup(state).shortName;
}
const char* stateLongName(uint8_t state) {
    return lookup(state).longName;
}

ModeText decodeModes(uint8_t state) {
    ModeText out;
    int count = 0;
    // Entries follow the table's order. For 0xC0 the short text is [ENG ]+[TEST] and the name text
    // is +[ENGINERING]+[TEST-MODE+]. With no flag set all three texts stay empty.
    for (const ModeFlag& m : kModes) {
        if (!(state & m.bit))
            continue;
        addEntry(out.shortText, m.shortText, count);
        ++count;
        addEntry(out.name, m.name, count);
        addEntry(out.description, m.description, count);
    }
    return out;
}

} // namespace vel
