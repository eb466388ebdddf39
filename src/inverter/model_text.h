#pragma once
// The inverter's firmware text split into model, power, cell count and
// firmware version, e.g. "ZIZ480_72 HV2.05" -> "ZIZ", "480", "72", "HV2.05".
#include <string>

namespace vel {

struct ModelPart {
    std::string text;
    long number = 0; // the text read as a decimal (0 when it does not start with digits)

    void set(std::string value);
};

struct ModelText {
    ModelPart model;
    ModelPart power;
    ModelPart cells;
    ModelPart firmware;

    // An empty text changes nothing; parts the text does not mention keep
    // their previous values.
    void split(const std::string& firmwareText);
    void clear() { *this = ModelText{}; }
};

} // namespace vel
