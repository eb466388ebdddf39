#pragma once
// Names of the inverter's operating state (low five bits of the state byte)
// and the texts of its mode flags (high three bits).
#include <cstdint>
#include <string>

namespace vel {

inline constexpr uint8_t kStateBootload = 8;

// Short name for the list and report rows ("RUN-OK", "BOOTLOAD", ...).
const char* stateShortName(uint8_t state);
// Long name for detailed reports ("OPERATIONAL ", ...).
const char* stateLongName(uint8_t state);

// The mode flags of a state byte as three texts. The short text brackets its
// first entry as "[x]" and later ones as "+[x]"; the name and description
// texts share its counter, which has already moved on, so every entry there
// reads "+[x]".
struct ModeText {
    std::string shortText;
    std::string name;
    std::string description;
};
ModeText decodeModes(uint8_t state);

} // namespace vel
