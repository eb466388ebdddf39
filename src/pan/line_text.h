#pragma once
// Text tests on received radio lines.
#include <string_view>

namespace vel {

// True when the line is at least 4 characters long and begins with prefix.
bool hasPrefix(std::string_view line, std::string_view prefix);

// The code of a line printed by the USB radio's bootloader (1 to 9), 0 when
// the line is not one. `waiting`: the radio console is asking for the
// bootloader menu, so a line of under 2 characters counts too.
int usbBootloaderCode(std::string_view line, bool waiting);

} // namespace vel
