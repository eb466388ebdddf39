#pragma once
// The debug-options dialog's stored boxes: one row per box with its control
// name, caption and option, so the dialog is built from the same table that
// loads and stores it.
#include <array>

#include "base/options.h"

namespace vel {

struct DebugBox {
    const char* name;    // the check box's object name
    const char* caption; // its text, leading blank included
    Flag Options::*option;
};

inline constexpr std::size_t kDebugBoxCount = 23;
extern const std::array<DebugBox, kDebugBoxCount> kDebugBoxes;

using DebugForm = std::array<bool, kDebugBoxCount>;

DebugForm loadDebugForm(const Options& o);
void storeDebugForm(const DebugForm& form, Options& o);

} // namespace vel
