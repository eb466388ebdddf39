#pragma once
// The inverter's settings as the engineering console knows them: each is a
// VID (one ASCII character) whose value travels as text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vel {

struct VidInfo {
    uint8_t vid;
    const char* shortName; // printed in query and write lines
    const char* label;     // read display label, padded with dots ("" none)
    const char* field;     // the console field it fills ("" none)
};

// The entry of a VID, nothing for a VID outside the catalogue.
const VidInfo* vidInfo(uint8_t vid);
std::span<const VidInfo> vidCatalogue();
// The short name, "Unhandled" for VIDs without one.
std::string vidShortName(uint8_t vid);

// The factory tuning chain: VIDs in order with their check boxes; 104 stands
// for the start of the chain.
struct TuningLink {
    uint8_t vid;
    const char* checkBox;
    uint8_t next; // 0 at the end
};
inline constexpr uint8_t kTuningStart = 104;
inline constexpr uint8_t kVidUpdateParam = 'u';
std::span<const TuningLink> tuningChain();
// The tuning VIDs with a field of their own, in the order of the page.
std::span<const uint8_t> tuningFieldVids();

// Default tuning values of the three inverter models (item 1 also when none
// is selected); nothing for a VID without a default.
std::optional<int> tuningDefault(int modelIndex, uint8_t vid);

} // namespace vel
