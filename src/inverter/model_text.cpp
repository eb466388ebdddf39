/*
 * Splits a firmware text by searching for the markers "HV" and "ZIZ", then looks the model up in a
 * small table for its power and cell count.
 */
#include "inverter/model_text.h"

#include <cstdlib>

namespace vel {
namespace {

struct KnownModel {
    const char* name;
    const char* power;
    const char* cells;
};

constexpr KnownModel kModels[] = {
    {"ZIZ240_60", "240", "60"},
    {"ZIZ480_60", "480", "60"},
    {"ZIZ480_72", "480", "72"},
    {"ZIZ360_72", "360", "72"},
};

} // namespace

void ModelPart::set(std::string value) {
    // Drops one trailing space at most.
    if (!value.empty() && value.back() == ' ')
        value.pop_back();
    text = std::move(value);
    number = std::strtol(text.c_str(), nullptr, 10);
}

void ModelText::split(const std::string& fw) {
    if (fw.empty())
        return;
    const auto hv = fw.find("HV");
    if (hv != std::string::npos) {
        firmware.set(fw.substr(hv));
    } else {
        // Without "HV" the whole text counts as firmware, and the placeholders stay unless "ZIZ"
        // is found below.
        firmware.set(fw);
        model.set("??");
        power.set("???");
        cells.set("??");
    }
    const auto ziz = fw.find("ZIZ");
    if (ziz == std::string::npos)
        return;
    const std::string modelText = fw.substr(ziz);
    model.set(modelText);
    // An unlisted model keeps its full text from "ZIZ" onward, and power and cells are left as
    // they were.
    for (const KnownModel& k : kModels) {
        if (modelText.find(k.name) != std::string::npos) {
            model.set("ZIZ");
            power.set(k.power);
            cells.set(k.cells);
        }
    }
}

} // namespace vel
