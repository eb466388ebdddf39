#include "pan/line_text.h"

namespace vel {

bool hasPrefix(std::string_view line, std::string_view prefix) {
    return line.size() >= 4 && line.starts_with(prefix);
}

int usbBootloaderCode(std::string_view line, bool waiting) {
    if (waiting && line.size() < 2)
        return 1;
    // First hit in this order gives the code; "Bootloader" alone comes after
    // the specific banners that contain it.
    static constexpr struct {
        std::string_view text;
        int code;
    } kMarks[] = {
        {"xap2b-em250", 1},
        {"50 Bootloader", 2},
        {"EM250 Bootloader", 2},
        {"upload ebl", 3},
        {"run", 4},
        {"ebl info", 5},
        {"EM3587 Serial Bootloader", 6},
        {"EM3588 Serial Bootloader", 7},
        {"Bootloader", 8},
        {"** no app **", 9},
    };
    for (const auto& m : kMarks)
        if (line.find(m.text) != std::string_view::npos)
            return m.code;
    return 0;
}

} // namespace vel
